/*
 * Checks address resolution from outside, by putting raw frames on emulated links and comparing
 * the frames that come back and the text of the arp command. The fixture replaces the router's
 * first interface with an Ethernet, lan, and leaves far as the other side. Datagrams injected at
 * far have to leave through lan, which makes the station look up, ask, hold and release. hear()
 * plays the neighbours' part. The arp counters run on through a test, so expected totals include
 * its earlier messages.
 */
#include "net/inet/arp.h"
#include "net/inet/ip.h"

#include "tests/support/router.h"

namespace zav::test {
namespace {

// Stands for the address not yet known, in the target field of a request.
const Frame NO_MAC(6);
const Frame OTHER_MAC = hex("00 a0 24 01 02 03");
// A listing that ends with this heading has no entries.
const std::string HEADING = "IP addr         Type           Time Q Addr\n";

class Arp : public Router {
protected:
    void SetUp() override
    {
        Router::SetUp();
        run("detach if0");
        // The link is made after Router::SetUp, hence the optional. The /16 route puts 192.0.x.x
        // directly on the Ethernet, which gives the flood test thousands of neighbours to ask for.
        lan.emplace(link_fields{.name = "eth0", .encapsulation = "Ethernet", .hwaddr = STATION_MAC});
        run("route add 192.0.0.0/16 eth0");
    }

    // The frame comes from PEER_MAC whatever sender the message names, so a test can tell which of
    // the two the station believes.
    void hear(const Frame& message, u16 type = 0x0806)
    {
        lan->inject(ether_frame(BROADCAST_MAC, PEER_MAC, type, message));
    }

    static Frame to_lan(u32 dest, u8 ttl = 64) { return ip_datagram({FAR_PEER_IP, dest, 253, ttl}, pattern(8)); }

    std::optional<Link> lan;
};

TEST_F(Arp, AnswersForUsAndRemembersTheAskerForFifteenMinutes)
{
    // 28 bytes of message and 18 of padding make the 46 that Ethernet requires at least. The
    // padding must not disturb the parsing.
    hear(arp_message(1, PEER_MAC, PEER_IP, NO_MAC, STATION_IP) + Frame(18));
    EXPECT_EQ(lan->take_one(),
              ether_frame(PEER_MAC, STATION_MAC, 0x0806, arp_message(2, STATION_MAC, STATION_IP, PEER_MAC, PEER_IP)));
    // This request is for somebody else, so it is counted as received but its sender, unknown
    // until now, is not remembered.
    hear(arp_message(1, OTHER_MAC, ip4(192, 0, 2, 3), NO_MAC, ip4(192, 0, 2, 4)));
    EXPECT_EQ(run("arp"), "received 2 badtype 0 bogus addr 0 reqst in 1 replies 0 reqst out 0\n" + HEADING +
                              "192.0.2.2       10 Mb Ethernet 900    02:00:00:00:00:02\n");

    advance(600'000);
    // A known neighbour is updated even by a request for somebody else. That also restarts the 900
    // seconds: the entry still serves 899 s later, 1499 s after it was made, and is gone after
    // 901.
    hear(arp_message(1, OTHER_MAC, PEER_IP, NO_MAC, ip4(192, 0, 2, 4)));
    advance(899'000);
    far->inject(to_lan(PEER_IP));
    EXPECT_EQ(lan->take_one(), ether_frame(OTHER_MAC, STATION_MAC, 0x0800, to_lan(PEER_IP, 63)));
    advance(2'000);
    EXPECT_THAT(run("arp"), EndsWith(HEADING));
}

TEST_F(Arp, HoldsOneDatagramUntilTheReply)
{
    far->inject(to_lan(PEER_IP));
    far->inject(to_lan(PEER_IP));
    EXPECT_EQ(lan->take_one(), ether_frame(BROADCAST_MAC, STATION_MAC, 0x0806,
                                           arp_message(1, STATION_MAC, STATION_IP, NO_MAC, PEER_IP)));
    // The second datagram finds the single place taken. Its source gets a quench, and no second
    // request goes out.
    EXPECT_EQ(icmp_heading(far->take_one()), hex("04 00 00000000"));
    EXPECT_THAT(run("arp"), EndsWith("192.0.2.2       10 Mb Ethernet 1    1 [unknown]\n"));

    // It was routed once, and is not routed again.
    hear(arp_message(2, PEER_MAC, PEER_IP, STATION_MAC, STATION_IP));
    EXPECT_EQ(lan->take_one(), ether_frame(PEER_MAC, STATION_MAC, 0x0800, to_lan(PEER_IP, 63)));
    EXPECT_THAT(run("arp"), HasSubstr("reqst in 0 replies 1 reqst out 1\n"));
    // One count for each datagram injected; the release of the held one adds none.
    EXPECT_EQ(ip_mib[ipForwDatagrams].value, 2u);

    run("arp flush");
    // The option has room for two addresses. One pass through the router moves its pointer from 4
    // to 8 and fills the first; a second pass would go on to 0c and lower the TTL to 62.
    const Frame recorded = ip_datagram({FAR_PEER_IP, PEER_IP, 253, 64, 0, 1, 0, hex("070b04") + Frame(8)}, {});
    far->inject(recorded);
    lan->take();
    hear(arp_message(2, PEER_MAC, PEER_IP, STATION_MAC, STATION_IP));
    EXPECT_EQ(
        lan->take_one(),
        ether_frame(
            PEER_MAC, STATION_MAC, 0x0800,
            ip_datagram({FAR_PEER_IP, PEER_IP, 253, 63, 0, 1, 0, hex("070b08") + be32(STATION_IP) + Frame(4)}, {})));
}

TEST_F(Arp, AWaitEndsAfterASecondOrWithItsInterface)
{
    const std::string before = resources();
    far->inject(to_lan(PEER_IP));
    // The wait lasts one second, so after 1200 ms both the entry and the held datagram must have
    // been freed.
    advance(1200);
    EXPECT_EQ(resources(), before);
    far->inject(to_lan(PEER_IP));
    run("detach eth0");
    EXPECT_THAT(run("arp"), EndsWith(HEADING));
    // Neither the timeout nor the detaching sends the source an error.
    EXPECT_THAT(far->take(), IsEmpty());
}

TEST_F(Arp, CountsAndDropsBadPackets)
{
    const Frame good = arp_message(1, PEER_MAC, PEER_IP, NO_MAC, STATION_IP);
    const Frame addresses = be32(PEER_IP) + be32(STATION_IP);
    // These are the 28 proper beginnings of a good message, the empty one included. With the
    // eleven messages below they make the 39 received.
    for (size_t size = 0; size < good.size(); ++size)
        hear(slice(good, 0, size));
    hear(hex("0009") + slice(good, 2));
    hear(hex("0002 0000 00 04 0001") + addresses);
    hear(hex("0001 0801") + slice(good, 4));
    hear(hex("0001 0800 00 04 0001") + addresses);
    // The length of 255 agrees with the addresses that follow, so only a limit on the address size
    // can reject it.
    hear(hex("0001 0800 ff") + slice(arp_message(1, pattern(255), PEER_IP, pattern(255), STATION_IP), 5));
    hear(arp_message(1, pattern(7), PEER_IP, pattern(7), STATION_IP));
    hear(hex("0001 0800 06 06") + slice(good, 6));
    // Learning this would send the neighbour's traffic to everybody.
    hear(arp_message(1, BROADCAST_MAC, PEER_IP, NO_MAC, STATION_IP));
    hear(arp_message(1, PEER_MAC, 0, NO_MAC, ip4(192, 0, 2, 9)));
    hear(arp_message(2, PEER_MAC, 0, STATION_MAC, STATION_IP));
    hear(arp_message(3, PEER_MAC, PEER_IP, PEER_MAC, 0));
    EXPECT_THAT(lan->take(), IsEmpty());
    EXPECT_EQ(run("arp"), "received 39 badtype 34 bogus addr 4 reqst in 0 replies 0 reqst out 0\n" + HEADING);
}

TEST_F(Arp, AnswersAProbeForOurAddressAndLearnsNothing)
{
    // A sender address of 0 asks whether the address is in use. The reply carries the 0 back, and
    // no entry is made for it.
    hear(arp_message(1, PEER_MAC, 0, NO_MAC, STATION_IP));
    EXPECT_EQ(lan->take_one(),
              ether_frame(PEER_MAC, STATION_MAC, 0x0806, arp_message(2, STATION_MAC, STATION_IP, PEER_MAC, 0)));
    EXPECT_EQ(run("arp"), "received 1 badtype 0 bogus addr 0 reqst in 1 replies 0 reqst out 0\n" + HEADING);
}

TEST_F(Arp, AnswersForPublishedEntriesOnly)
{
    constexpr u32 hidden = ip4(192, 0, 2, 9);
    // Asks both ways round: which hardware has the hidden address, and, as a reverse request,
    // which address OTHER_MAC has.
    const auto ask = [&] {
        hear(arp_message(1, PEER_MAC, PEER_IP, NO_MAC, hidden));
        hear(arp_message(3, PEER_MAC, PEER_IP, OTHER_MAC, ~0u), 0x8035);
        return lan->take();
    };
    run("arp add 192.0.2.9 ether 0:a0:24:1:2:3");
    EXPECT_THAT(ask(), IsEmpty());
    // The keywords may be shortened and in either case, and the command replaces the private entry
    // with a published one.
    run("arp p 192.0.2.9 E 0:a0:24:1:2:3");
    EXPECT_THAT(
        ask(),
        ElementsAre(
            ether_frame(PEER_MAC, STATION_MAC, 0x0806, arp_message(2, OTHER_MAC, hidden, PEER_MAC, PEER_IP)),
            ether_frame(OTHER_MAC, STATION_MAC, 0x8035, arp_message(4, STATION_MAC, STATION_IP, OTHER_MAC, hidden))));
}

TEST_F(Arp, OnAx25OurOwnReplyEndsTheTargetAddress)
{
    const Frame ours = hex("9c 60 86 82 98 98 60");
    const Frame asker = hex("9c 60 86 82 98 98 62");
    Link radio({.name = "ax0", .encapsulation = "AX25", .hwaddr = ours});
    run("arp publish 192.0.2.9 ax25 n0call");
    const auto target_in_reply = [&](u32 wanted) {
        radio.inject(hex("a2 a6 a8 40 40 40 e0  9c 60 86 82 98 98 63  03 cd") +
                     arp_message(1, asker, PEER_IP, Frame(7), wanted));
        // 16 bytes of AX.25 header, then 8 of fixed ARP fields, 7 of sender hardware and 4 of
        // sender IP address lead to the target. The answers differ in its last byte: 63, with the
        // end bit set, for our own address and 62 for the published one.
        return slice(radio.take_one(), 16 + 19);
    };
    EXPECT_EQ(target_in_reply(STATION_IP), hex("9c 60 86 82 98 98 63") + be32(PEER_IP));
    EXPECT_EQ(target_in_reply(ip4(192, 0, 2, 9)), asker + be32(PEER_IP));
}

TEST_F(Arp, PermanentEntriesYieldOnlyToTheOperator)
{
    // The short address is filled up with zeros, as the listing shows.
    run("arp publish 192.0.2.9 ether 0:a0:24");
    hear(arp_message(2, PEER_MAC, ip4(192, 0, 2, 9), STATION_MAC, STATION_IP));
    hear(arp_message(2, PEER_MAC, PEER_IP, STATION_MAC, STATION_IP));
    // Flushing removes what was learned from the network and leaves the operator's entries.
    run("arp flush");
    advance(1'000'000);
    EXPECT_THAT(run("arp"),
                EndsWith(HEADING + "192.0.2.9       10 Mb Ethernet 0      00:a0:24:00:00:00 (published)\n"));
    run("arp drop 192.0.2.9 ether");
    run("arp add 192.0.2.5 ax25 n0call-7");
    // Three commands fail here, and the entry made just before must survive them unchanged.
    EXPECT_EQ(run("arp add 192.0.2.5 ax25 toolongforacall"), "Bad callsign toolongforacall\n");
    EXPECT_EQ(run("arp add 192.0.2.5 netrom x"), "Attach device first\n");
    EXPECT_EQ(run("arp add 192.0.2.5 token 1"), "unknown hardware type \"token\"\n");
    EXPECT_THAT(run("arp"), EndsWith(HEADING + "192.0.2.5       AX.25          0      N0CALL-7\n"));
}

TEST_F(Arp, FloodsLeaveRoomForRealNeighbours)
{
    const size_t before = mem_avail();
    for (u32 host = 0; host < 3000; ++host) {
        hear(arp_message(1, OTHER_MAC, ip4(10, 0, 0, 1) + host, NO_MAC, STATION_IP));
        far->inject(ip_datagram({FAR_PEER_IP, ip4(192, 0, 16, 0) + host, 253}, pattern(1400)));
    }
    // Holding all 3000 datagrams would take over 4 MB, so both the entries and the held data need
    // a limit.
    EXPECT_LT(before - mem_avail(), 256u * 1024);
    lan->take();
    far->inject(to_lan(PEER_IP));
    hear(arp_message(2, PEER_MAC, PEER_IP, STATION_MAC, STATION_IP));
    // The request and then the datagram: a new neighbour still finds a place after the flood.
    EXPECT_EQ(lan->take().size(), 2u);
}

TEST_F(Arp, EthernetTakesOurFramesAndBroadcasts)
{
    run("ifconfig eth0 broadcast 192.0.2.255");
    run("arp add 192.0.2.2 ether 2:0:0:0:0:2");
    const Frame ping = icmp_datagram({}, 8, 0, 1);
    // Foreign multicast, a foreign station, an unknown type and a frame cut off before its type
    // must all stop short of IP.
    lan->inject(ether_frame(hex("01005e000001"), PEER_MAC, 0x0800, ping));
    lan->inject(ether_frame(OTHER_MAC, PEER_MAC, 0x0800, ping));
    lan->inject(ether_frame(STATION_MAC, PEER_MAC, 0x86DD, ping));
    lan->inject(STATION_MAC + PEER_MAC);
    EXPECT_EQ(lan->ifp->ip_received, 0u);

    // A broadcast is neither answered, nor refused, nor forwarded.
    lan->inject(ether_frame(BROADCAST_MAC, PEER_MAC, 0x0800, ping));
    lan->inject(ether_frame(BROADCAST_MAC, PEER_MAC, 0x0800, ip_datagram({PEER_IP, FAR_PEER_IP, 253}, {})));
    EXPECT_EQ(lan->ifp->ip_received, 2u);
    EXPECT_THAT(lan->take(), IsEmpty());
    EXPECT_THAT(far->take(), IsEmpty());

    // Nor is one that came in a frame of its own, from either side, or for a network's last address.
    run("ifconfig if1 netmask 0xffffff00");
    const Frame unicast = ip_datagram({PEER_IP, ip4(192, 0, 2, 255), 253}, {});
    lan->inject(ether_frame(STATION_MAC, PEER_MAC, 0x0800, unicast));
    lan->inject(ether_frame(STATION_MAC, PEER_MAC, 0x0800, ip_datagram({PEER_IP, ip4(198, 51, 100, 255), 17}, {})));
    // A TTL of 1 would normally draw an error about expiry, so the broadcast check has to come
    // before that one.
    for (const u32 dest : {ip4(192, 0, 2, 255), ip4(198, 51, 100, 255), ~0u, ip4(224, 0, 0, 1), ip4(240, 0, 0, 1)}) {
        far->inject(to_lan(dest));
        far->inject(to_lan(dest, 1));
    }
    EXPECT_THAT(lan->take(), IsEmpty());
    EXPECT_THAT(far->take(), IsEmpty());
    EXPECT_EQ(ip_mib[ipForwDatagrams].value, 0u);

    // Our own go out to everyone.
    run("ping 192.0.2.255");
    EXPECT_EQ(slice(lan->take_one(), 0, 6), BROADCAST_MAC);
}

}  // namespace
}  // namespace zav::test
