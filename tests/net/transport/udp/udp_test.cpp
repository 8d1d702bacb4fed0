// UDP, and the datagram and raw sockets.
#include "net/transport/udp/udp.h"

#include "net/inet/forward.h"
#include "net/transport/sock/io.h"
#include "tests/support/link.h"

namespace zav::test {

class Udp : public Scenario {
protected:
    static constexpr u16 PORT = 4000;
    std::optional<Link> link;

    std::string machine() override { return "memory 640\n"; }

    void SetUp() override
    {
        Scenario::SetUp();
        link.emplace();
        run("route add default if0");
    }

    static OwnedSocket bound(ipsock local)
    {
        OwnedSocket s = sock_create(sock_family::internet, sock_kind::datagram);
        s->noblock = true;
        return sock_bind(s, local) ? std::move(s) : OwnedSocket();
    }

    void broadcast(u16 port)
    {
        const Frame datagram = udp_datagram({.dest = 0xFFFF'FFFF}, 53, port, text("all"));
        ip_handle_datagram(link->ifp, buf_from_bytes(datagram), true);
    }
};

TEST_F(Udp, DatagramsComeAndGoWhole)
{
    const OwnedSocket s = bound({0, PORT});
    EXPECT_FALSE(bound({STATION_IP, PORT}));
    Frame unchecked = udp_datagram({}, 53, PORT, text("two"));
    unchecked[26] = unchecked[27] = 0;
    for (const Frame& datagram : {udp_datagram({}, 53, PORT, text("one")), udp_datagram({}, 53, PORT, {}), unchecked})
        link->inject(datagram);
    EXPECT_THAT(run("udp status"), EndsWith("0008     3  0.0.0.0:4000\n"));

    sock_addr from;
    for (const char* data : {"one", "", "two"})
        EXPECT_EQ(sock_recv_data(s, 100, &from), data);
    EXPECT_FALSE(sock_recv_data(s, 100));
    EXPECT_EQ(sock_errno, SOCK_WOULD_BLOCK);

    ASSERT_TRUE(sock_send_data_to(s, text("odd"), from));
    EXPECT_EQ(ip_payload(link->take_one()),
              ip_payload(udp_datagram({.source = STATION_IP, .dest = PEER_IP}, PORT, 53, text("odd"))));
    EXPECT_FALSE(sock_send_data_to(s, pattern(65'508), from));
}

TEST_F(Udp, ChecksumOfZeroIsSentAsAllOnes)
{
    const u16 cancelling = transport_checksum(STATION_IP, PEER_IP, IP_PROTO_UDP, hex("0001 0002 000a 0000 0000"));
    udp_datagram_send({0, 1}, {PEER_IP, 2}, buf_from_bytes(be16(cancelling)));
    EXPECT_EQ(get16(ip_payload(link->take_one()), 6), 0xFFFF);
}

TEST_F(Udp, UndeliverableDatagramsAreCounted)
{
    const OwnedSocket s = bound({STATION_IP, PORT});
    Frame damaged = udp_datagram({}, 53, PORT, text("data"));
    ++damaged.back();
    link->inject(damaged);
    link->inject(ip_datagram({.protocol = IP_PROTO_UDP}, hex("0035 0fa0 0008 00")));
    EXPECT_EQ(udp_mib[udpInErrors].value, 2U);

    broadcast(PORT);
    broadcast(PORT + 1);
    EXPECT_EQ(sock_recv_data(s, 100), "all");
    EXPECT_THAT(link->take(), IsEmpty());

    const Frame stray = udp_datagram({}, 53, PORT + 1, text("data"));
    link->inject(stray);
    const Frame icmp = ip_payload(link->take_one());
    EXPECT_EQ(slice(icmp, 0, 2), hex("03 03"));
    EXPECT_EQ(slice(icmp, 8 + 20, 8), slice(stray, 20, 8));
    EXPECT_EQ(udp_mib[udpNoPorts].value, 2U);
}

TEST_F(Udp, DatagramsThatNobodyReadsCannotFillTheHeap)
{
    const std::string before = resources();
    {
        const OwnedSocket s = bound({0, PORT});
        const OwnedSocket raw = sock_create(sock_family::internet, sock_kind::raw, IP_PROTO_UDP);
        for (int i = 0; i < 200; ++i)
            link->inject(udp_datagram({}, 53, PORT, pattern(12'000)));
        EXPECT_FALSE(mem_short());
        EXPECT_GT(udp_mib[udpInErrors].value, 0U);
    }
    EXPECT_EQ(resources(), before);
}

TEST_F(Udp, RawSocketSpeaksOneProtocol)
{
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::raw, 50);
    link->inject(ip_datagram({.protocol = 50, .options = hex("01010101")}, text("in")));
    sock_addr from;
    EXPECT_EQ(sock_recv_data(s, 100, &from), "in");
    EXPECT_EQ(std::get<ipsock>(from), (ipsock{PEER_IP, 0}));

    ASSERT_TRUE(sock_connect(s, ipsock{ip4(192, 0, 2, 9), 0}) && sock_connect(s, from));
    sock_send_data(s, text("out"));
    const Frame sent = link->take_one();
    EXPECT_EQ(sent[9], 50);
    EXPECT_EQ(slice(sent, 12), be32(STATION_IP) + be32(PEER_IP) + text("out"));
}

}  // namespace zav::test
