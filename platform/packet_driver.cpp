/*
 * Connects the station's packet driver calls to frame ports on the host. pc_packet_plug builds a
 * driver from its configuration line and enters it in a table by interrupt number, where the
 * pktdrv calls find it. A station first claims frame types with pktdrv_access_type; from then on
 * service passes claimed frames to the receiver through its two upcalls, lend and receive. Sending
 * goes straight to the port and needs no claim.
 */
#include "platform/packet_driver.h"

#include <arpa/inet.h>
#include <netinet/ether.h>

#include <algorithm>
#include <array>

#include "platform/files.h"
#include "platform/tun.h"
#include "platform/wire.h"

namespace zav {

u16 pktdrv_error = 0;

namespace {

enum : u16 { CLASS_ETHERNET = 1, CLASS_SLIP = 6, CLASS_SLFP = 15 };

class PacketDriver final : public Device {
public:
    PacketDriver(u16 number, std::unique_ptr<FramePort> host, std::vector<u8> own_address)
        : driver_class(number), port(std::move(host)), address(std::move(own_address))
    {
    }

    bool service() override
    {
        const bool sent = port->service();
        // The receive half stands first, so that a frame is taken in even when something was sent.
        return (port->readable() && receive_frame()) || sent;
    }

    void flush() override { port->flush(); }
    void power_off() override { port->flush(); }

    u16 access(std::optional<u16> type, const pktdrv_receiver& receiver)
    {
        // A request for all types clashes with whatever claim exists, and a claim for all types
        // with whatever is requested. With just 0x0800 claimed, 0x0806 is granted but a second
        // 0x0800 is refused.
        if (std::ranges::any_of(claims_, [type](const claim& c) { return !type || c.covers(*type); })) {
            pktdrv_error = PKTDRV_TYPE_IN_USE;
            return PKTDRV_NO_HANDLE;
        }
        // Claims stay in ascending order of handle, so one above the last is free. With 0, 1 and 2
        // given out, releasing 1 makes the next 3, while releasing 2 makes it 2 again.
        const auto handle = static_cast<u16>(claims_.empty() ? 0 : claims_.back().handle + 1);
        claims_.push_back({handle, type});
        // The driver keeps one receiver, which from now on serves the earlier claims as well.
        receiver_ = receiver;
        return handle;
    }

    bool release(u16 handle)
    {
        if (std::erase_if(claims_, [handle](const claim& c) { return c.handle == handle; }) > 0)
            return true;
        pktdrv_error = PKTDRV_BAD_HANDLE;
        return false;
    }

    const u16 driver_class;
    const std::unique_ptr<FramePort> port;
    const std::vector<u8> address;

private:
    struct claim {
        u16 handle;
        std::optional<u16> type;

        bool covers(u16 frame_type) const { return !type || *type == frame_type; }
    };

    // One frame at a time, so that a flooded driver leaves the others their share of the buffers.
    bool receive_frame()
    {
        // With no claim there is no receiver to ask for room, so the port is read without any and
        // no upcall is made.
        if (claims_.empty())
            return port->receive({}).has_value();
        const std::optional<MutableBytes> room = receiver_.lend(receiver_.slot);
        if (!room)
            return false;
        const std::optional<size_t> length = port->receive(*room);
        // The length is tested first, because first() must not reach past the room. An oversized
        // frame is reported without a look at its type.
        const bool wanted = length && (*length > room->size() || is_claimed(room->first(*length)));
        // Called even when nothing came or nobody claimed the frame, since the room that was lent
        // has to go back.
        receiver_.receive(receiver_.slot, wanted ? *length : 0);
        return length.has_value();
    }

    bool is_claimed(Bytes frame) const
    {
        // The type is the last two bytes of the Ethernet header, high byte first: 08 00 gives
        // 0x0800. A frame too short for a header counts as type 0.
        const u16 type = frame.size() < ETH_HLEN ? 0 : static_cast<u16>(frame[ETH_HLEN - 2] << 8 | frame[ETH_HLEN - 1]);
        return std::ranges::any_of(claims_, [type](const claim& c) { return c.covers(type); });
    }

    std::vector<claim> claims_;
    pktdrv_receiver receiver_{};
};

std::array<PacketDriver*, 256> vectors{};

struct back_end {
    std::unique_ptr<FramePort> port;
    std::string name;
};

back_end open_back_end(MachineLine& line, u16 driver_class)
{
    const std::string kind = line.word("back end");
    if (kind == "wire") {
        auto wire = std::make_unique<Wire>(line);
        std::string name = wire->own_path();
        return {std::move(wire), std::move(name)};
    }
    if (kind != "tap" && kind != "tun")
        throw machine_error{"unknown back end " + kind + ": use tap, tun or wire"};
    if (kind == "tap" && driver_class != CLASS_ETHERNET)
        throw machine_error{"a tap device needs class 1"};
    if (kind == "tun" && driver_class != CLASS_SLIP && driver_class != CLASS_SLFP)
        throw machine_error{"a tun device needs class 6 or 15"};
    const std::string name = line.word("device name");
    return {std::make_unique<Tun>(name, kind == "tap" ? Tun::Carries::ethernet : Tun::Carries::ip), name};
}

// The same on every run, but not on two hosts of one LAN, which may well use the same name. The hash is FNV-1a.
std::vector<u8> made_up_address(const std::string& name)
{
    constexpr u8 locally_administered = 0x02;
    File identity = File::open("/etc/machine-id", file_mode::read);
    u64 hash = 0xCBF29CE484222325;
    for (const u8 byte : name + (identity ? identity.read_line().value_or("") : ""))
        hash = (hash ^ byte) * 0x100000001B3;
    std::vector<u8> address{locally_administered};
    for (; address.size() < ETH_ALEN; hash >>= 8)
        address.push_back(static_cast<u8>(hash));
    return address;
}

std::vector<u8> read_address(const std::string& text, u16 driver_class)
{
    if (driver_class == CLASS_SLFP) {
        std::vector<u8> address(sizeof(in_addr));
        if (inet_pton(AF_INET, text.c_str(), address.data()) != 1)
            throw machine_error{"bad IP address " + text};
        return address;
    }
    const ::ether_addr* address = ether_aton(text.c_str());
    if (!address)
        throw machine_error{"bad Ethernet address " + text};
    return {std::begin(address->ether_addr_octet), std::end(address->ether_addr_octet)};
}

}  // namespace

void pc_packet_plug(MachineLine& line)
{
    // A reference to the table entry, which is filled in late: a line that throws while it is
    // being read leaves the interrupt free.
    PacketDriver*& vector = vectors[line.hex("interrupt", vectors.size() - 1)];
    if (vector)
        throw machine_error{"another packet driver has this interrupt"};
    const auto driver_class = static_cast<u16>(line.decimal("class", 1, UINT8_MAX));
    back_end host = open_back_end(line, driver_class);
    std::vector<u8> address;
    if (!line.at_end())
        address = read_address(line.word("address"), driver_class);
    else if (driver_class == CLASS_ETHERNET)
        address = made_up_address(host.name);
    auto driver = std::make_unique<PacketDriver>(driver_class, std::move(host.port), std::move(address));
    // The table does not own the driver; the pointer is taken before ownership moves on to
    // pc_device_plug.
    vector = driver.get();
    pc_device_plug(std::move(driver));
}

std::optional<u16> pktdrv_driver_info(u16 interrupt)
{
    if (interrupt >= vectors.size() || !vectors[interrupt])
        return std::nullopt;
    return vectors[interrupt]->driver_class;
}

u16 pktdrv_access_type(u16 interrupt, std::optional<u16> type, const pktdrv_receiver& receiver)
{
    return vectors[interrupt]->access(type, receiver);
}

bool pktdrv_release_type(u16 interrupt, u16 handle)
{
    return vectors[interrupt]->release(handle);
}

void pktdrv_send_pkt(u16 interrupt, std::span<const Bytes> pieces)
{
    vectors[interrupt]->port->send(pieces);
}

Bytes pktdrv_get_address(u16 interrupt)
{
    return vectors[interrupt]->address;
}

}  // namespace zav
