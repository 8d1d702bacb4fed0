// Interfaces on packet drivers of every class, with the test at the other end of their wires.
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/device.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

const Frame ECHO_REQUEST = icmp_datagram({}, 8, 0, 0x00010001);
const Frame WHO_HAS =
    ether_frame(BROADCAST_MAC, PEER_MAC, 0x0806, arp_message(1, PEER_MAC, PEER_IP, Frame(6), STATION_IP));

class PacketDriver : public Scenario {
protected:
    std::string machine() override
    {
        return "packet 0x60 1 wire 60 peer 02:00:00:00:00:01\n"
               "packet 0x61 6 wire 61 peer\n"
               "packet 0x62 9 wire 62 peer\n"
               "packet 0x63 10 wire 63 peer\n"
               "packet 0x64 15 wire 64 peer 198.51.100.7\n"
               "packet 0x65 2 wire 65 peer\n"
               "packet 0x66 1 wire 66 nobody 01:00:5e:00:00:01\n";
    }

    void SetUp() override
    {
        Scenario::SetUp();
        const sockaddr_un own = address_of("peer");
        ASSERT_EQ(bind(peer_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
        run("ip address 192.0.2.1");
        advance(200);
    }

    void send(const char* wire, const Frame& frame)
    {
        const sockaddr_un to = address_of(wire);
        ASSERT_GE(sendto(peer_.get(), frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  0);
    }

    // Everything that the station sends, until it falls silent.
    std::vector<Frame> received()
    {
        std::vector<Frame> frames;
        for (size_t before = SIZE_MAX; before != frames.size();) {
            before = frames.size();
            advance(200);
            Frame buffer(4096);
            for (ssize_t length; (length = recv(peer_.get(), buffer.data(), buffer.size(), 0)) >= 0;)
                frames.push_back(slice(buffer, 0, length));
        }
        return frames;
    }

    static bool transmit(const char* name, Packet frame)
    {
        iface& out = *if_find_by_name(name);
        return out.raw(out, std::move(frame));
    }

private:
    sockaddr_un address_of(const char* name) const
    {
        sockaddr_un address{.sun_family = AF_UNIX};
        path(name).copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }

    Descriptor peer_{socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0)};
};

TEST_F(PacketDriver, AttachRefusesAndGivesSlotsBack)
{
    const std::pair<const char*, const char*> steps[] = {
        {"attach packet 7f a 5 1500", "No packet driver loaded at int 0x7f\n"},
        {"attach packet 160 a 5 1500", "No packet driver loaded at int 0x160\n"},
        {"attach packet 65 a 5 1500", "Packet driver has unsupported class 2\n"},
        {"attach packet 60 loopback 5 1500", "Interface loopback already exists\n"},
        {"attach packet 60 a 5 1500 nowhere.", "Host nowhere. unknown\n"},
        {"attach packet 66 a 5 1500", "Warning! Interface 'a' has a multicast address: (01:00:5e:00:00:01)\n"},
        {"attach packet 0x64 b 5 1500", ""},
        {"attach packet 64 c 5 1500", "Packet driver at int 0x64 already attached; interface is b\n"},
        {"attach packet 0x61 c 5 1500 192.0.2.9", ""},
        {"attach packet 60 d 5 1500", "Too many packet drivers\n"},
        {"detach a", ""},
        {"attach packet 60 d 5 1500", ""},
    };
    for (const auto& [command, answer] : steps)
        EXPECT_EQ(run(command), answer) << command;
    EXPECT_EQ(if_find_by_name("b")->address, ip4(198, 51, 100, 7));
    EXPECT_EQ(if_find_by_name("c")->address, ip4(192, 0, 2, 9));
    EXPECT_EQ(run("detach b"), "");
    EXPECT_EQ(run("attach packet 64 b 5 1500"), "");
}

TEST_F(PacketDriver, EthernetTakesItsThreeTypesAndPadsRunts)
{
    run("attach packet 60 eth0 5 1500");
    run("detach eth0");
    send("60", WHO_HAS);
    EXPECT_THAT(received(), IsEmpty());

    run("attach packet 60 eth0 5 1500");
    for (const Frame& frame : {ether_frame(STATION_MAC, PEER_MAC, 0x86DD, pattern(46)), pattern(13), Frame(), WHO_HAS})
        send("60", frame);
    const Frame reply = arp_message(2, STATION_MAC, STATION_IP, PEER_MAC, PEER_IP);
    EXPECT_THAT(received(), ElementsAre(ether_frame(PEER_MAC, STATION_MAC, 0x0806, reply) + Frame(18)));
    EXPECT_EQ(if_find_by_name("eth0")->frames_received, 1u);
}

TEST_F(PacketDriver, BareDatagramsGoBothWays)
{
    for (const std::string wire : {"61", "64"}) {
        run("attach packet " + wire + " sl0 5 1500 192.0.2.1");
        run("route add default sl0");
        send(wire.c_str(), ECHO_REQUEST);
        const std::vector<Frame> replies = received();
        ASSERT_EQ(replies.size(), 1u) << wire;
        EXPECT_EQ(ip_payload(replies[0]), hex("0000 fffd 0001 0001"));
        run("detach sl0");
    }
}

TEST_F(PacketDriver, RadioFramesReachTheirOwnInterface)
{
    const Frame disconnect = hex("9c 60 86 82 98 98 e0  96 62 82 84 86 40 61  53");
    const Frame not_connected = hex("96 62 82 84 86 40 60  9c 60 86 82 98 98 e1  1f");
    run("ax25 mycall n0call");
    run("attach packet 62 ax0 5 256");
    run("attach packet 63 kiss0 5 256");
    send("62", disconnect);
    EXPECT_THAT(received(), ElementsAre(not_connected));
    send("63", hex("00") + disconnect);
    EXPECT_THAT(received(), ElementsAre(hex("00") + not_connected));
}

TEST_F(PacketDriver, ChainsOfAnyLengthLeaveAsOneFrame)
{
    run("attach packet 60 eth0 5 1500");
    for (const size_t buffers : {2, 31, 32, 33, 1400}) {
        Packet chain;
        for (const u8 byte : pattern(buffers))
            buf_append_chain(chain, buf_from_bytes(Frame{byte}));
        EXPECT_TRUE(transmit("eth0", std::move(chain)));
        EXPECT_THAT(received(), ElementsAre(pattern(buffers) + Frame(buffers < 60 ? 60 - buffers : 0))) << buffers;
    }
}

TEST_F(PacketDriver, AFrameTooLargeForThePoolIsCountedAndDropped)
{
    run("attach packet 61 sl0 5 1500");
    run("route add default sl0");
    const size_t largest = ibufsize - 6;
    for (const size_t size : {largest + 1, size_t{9000}, largest})
        send("61", ECHO_REQUEST + Frame(size - ECHO_REQUEST.size()));
    EXPECT_EQ(received().size(), 1u);
    EXPECT_THAT(buf_pool_status(), HasSubstr("Ibuffail 2"));
}

TEST_F(PacketDriver, FramesWaitWithTheHostWhileThePoolIsEmpty)
{
    run("attach packet 61 sl0 5 1500");
    run("route add default sl0");
    run("memory nibufs 0");
    for (int i = 0; i < 8; ++i)
        send("61", ECHO_REQUEST);
    const size_t early = received().size();
    EXPECT_LT(early, 8u);
    run("memory nibufs 1");
    EXPECT_EQ(early + received().size(), 8u);
    EXPECT_THAT(buf_pool_status(), HasSubstr("Ibuffail 0"));
}

TEST_F(PacketDriver, FramesKeepComingWhileMemoryIsShort)
{
    run("attach packet 61 sl0 5 1500");
    mem_threshold = INT32_MAX;
    for (int i = 0; i < 20; ++i) {
        send("61", ECHO_REQUEST);
        settle();
    }
    EXPECT_EQ(if_find_by_name("sl0")->frames_received, 20u);
}

TEST_F(PacketDriver, ASlowPeerGetsABurstInOrderAndAnAbsentOneCostsNothing)
{
    run("attach packet 61 sl0 5 1500");
    run("attach packet 66 eth0 5 1500");
    std::vector<Frame> burst;
    for (size_t i = 0; i < 1000; ++i) {
        burst.push_back(be16(i) + pattern(500));
        transmit("sl0", buf_from_bytes(burst.back()));
        transmit("eth0", buf_from_bytes(burst.back()));
    }
    EXPECT_TRUE(received() == burst);
}

}  // namespace
}  // namespace zav::test
