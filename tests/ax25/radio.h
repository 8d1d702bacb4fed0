// The fixture of the AX.25 scenarios: the station WB4JFI on a recording interface, and K8MMO to talk to.
// The bytes are those of the examples in the AX.25 standard, version 2.0, section 2.2.13.
#pragma once

#include "ax25/link.h"
#include "kernel/text.h"
#include "net/transport/sock/ax25_socket.h"
#include "tests/support/link.h"

namespace zav::test {

// The address fields of frames from us, and of frames to us.
inline const Frame OUR_COMMAND = hex("96 70 9A 9A 9E 40 E0  AE 84 68 94 8C 92 61");
inline const Frame OUR_RESPONSE = hex("96 70 9A 9A 9E 40 60  AE 84 68 94 8C 92 E1");
inline const Frame COMMAND = hex("AE 84 68 94 8C 92 E0  96 70 9A 9A 9E 40 61");
inline const Frame RESPONSE = hex("AE 84 68 94 8C 92 60  96 70 9A 9A 9E 40 E1");
inline const Frame VERSION_1 = hex("AE 84 68 94 8C 92 60  96 70 9A 9A 9E 40 61");

// One address, with its last byte as given.
inline Frame call(std::string letters, u8 ssid_byte = 0x60)
{
    letters.resize(6, ' ');
    Frame address;
    for (char c : letters)
        address.push_back(static_cast<u8>(c * 2));
    return address + Frame{ssid_byte};
}

class Radio : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        air.emplace(link_fields{.name = "ax0", .encapsulation = "AX25", .hwaddr = call("WB4JFI")});
    }

    void TearDown() override
    {
        air.reset();
        Scenario::TearDown();
    }

    std::vector<Frame> answer(const Frame& frame)
    {
        air->inject(frame);
        return air->take();
    }

    // Lets time pass until something is sent.
    std::vector<Frame> next_frames()
    {
        std::vector<Frame> sent;
        eventually([&] { return !(sent = air->take()).empty(); }, 400'000);
        return sent;
    }

    // K8MMO connects.
    Handle<axcb> incoming(const Frame& addresses = COMMAND)
    {
        EXPECT_THAT(answer(addresses + hex("3F")), ElementsAre(OUR_RESPONSE + hex("73")));
        return ax25_links.front();
    }

    static void send(axcb* link, const Frame& data) { ax25_link_send(link, buf_from_bytes(data), 0xF0); }

    static OwnedSocket listen(bool server = true)
    {
        OwnedSocket listener = sock_create(sock_family::ax25, sock_kind::stream);
        ax25_listener_socket = listener;
        EXPECT_TRUE(sock_listen(listener, server));
        return listener;
    }

    std::optional<Link> air;
};

}  // namespace zav::test
