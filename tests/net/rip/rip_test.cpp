/*
 * Plays neighbouring gateways that speak RIP version 1 to the station and checks its routes,
 * announcements, counters and trace. hear() injects a message on the near link, messages() strips
 * the headers from what a link sent, and way_to() sums up a route as gateway and metric. A route
 * is learned at the announced metric plus one, which is why a 1 on the wire shows up as 2. Timers
 * are checked shortly before and after the moment they should run out.
 */
#include "net/inet/route.h"
#include "net/rip/announce.h"
#include "tests/support/router.h"

namespace zav::test {
namespace {

constexpr u32 OTHER_IP = ip4(192, 0, 2, 3);
constexpr u32 NET_10 = ip4(10, 0, 0, 0);
const Frame RESPONSE = hex("02 01 0000");
// A single entry with address family 0 and metric 16 asks for the whole table.
const Frame REQUEST = hex("01 01 0000  0000 0000 00000000 0000000000000000 00000010");

// An entry takes 20 bytes and has no field for a prefix length, so the receiver has to work the
// length out from the address.
Frame entry(u32 address, u32 metric)
{
    return hex("0002 0000") + be32(address) + Frame(8) + be32(metric);
}

const Frame NEAR_NET = entry(ip4(192, 0, 2, 0), 1);
const Frame FAR_NET = entry(ip4(198, 51, 100, 0), 1);

class Rip : public Router {
protected:
    void SetUp() override
    {
        Router::SetUp();
        run("start rip");
    }

    void hear(const Frame& message, u32 sender = PEER_IP, u16 port = 520)
    {
        near->inject(udp_datagram({.source = sender}, port, 520, message));
    }

    static std::vector<Frame> messages(Link& link)
    {
        std::vector<Frame> sent = link.take();
        // Skips 20 bytes of IP header and 8 of UDP header.
        for (Frame& frame : sent)
            frame = slice(frame, 28);
        return sent;
    }

    // The last byte of the gateway, and the metric.
    static std::string way_to(u32 target, unsigned bits = 8)
    {
        // The lookup is exact, so a shorter prefix that also covers the target does not hide a
        // missing route.
        const route* path = route_find_exact(target, bits);
        return path ? std::to_string(path->gateway & 0xFF) + "/" + std::to_string(path->metric) : "none";
    }
};

TEST_F(Rip, AnnouncesAtIntervalsWithSplitHorizon)
{
    EXPECT_EQ(run("rip add 44.0.0.1 30"), "44.0.0.1 is unreachable\n");
    run("route addprivate 10.0.0.0/8 if1");
    run("rip add 192.0.2.2 30 1");
    // Adding a known destination again changes nothing: the status below still shows interval 30
    // and split 1.
    run("rip add 192.0.2.2 5");
    // Announcements go on after this, as the rest of the test shows, and a second stop is accepted
    // silently.
    run("stop rip");
    EXPECT_EQ(run("stop rip"), "");
    run("rip add 10.0.0.1 30");
    run("rip drop 10.0.0.1");
    run("route add default if1 198.51.100.2 3");
    advance(29'000);
    EXPECT_THAT(near->take(), IsEmpty());
    advance(2'000);
    EXPECT_EQ(ip_payload(near->take_one()),
              ip_payload(udp_datagram({STATION_IP, PEER_IP}, 520, 520, RESPONSE + entry(0, 3) + FAR_NET)));
    // The clock goes from 31 to 91 seconds and passes 60 and 90. With the announcement at 30 that
    // makes the 3 sent in the status.
    advance(60'000);
    EXPECT_EQ(near->take().size(), 2u);
    EXPECT_EQ(run("rip status"), "RIP: sent 3 rcvd 0 reqst 0 resp 0 unk 0 refused 0\nActive RIP output interfaces:\n"
                                 "Dest Addr       Interval Split\n192.0.2.2       30       1     \n");
    run("detach if0");
    EXPECT_TRUE(rip_dest_list.empty());
}

TEST_F(Rip, FitsItsMessagesToTheMtu)
{
    for (u32 net = 1; net <= 29; ++net)
        route_set(ip4(net, 0, 0, 0), 8, FAR_PEER_IP, *far->ifp, 2, 0, false);
    // 30 entries are due: the 29 routes and the far network. A message holds at most 25, so an MTU
    // of 1500 gives 4 + 25 * 20 = 504 and 4 + 5 * 20 = 104. At 256, 228 bytes remain after the
    // headers, enough for 11 entries, or 224 bytes. At 43 the remaining 15 cannot hold one entry,
    // and 20 is less than the headers themselves.
    const std::pair<u16, std::vector<size_t>> cases[] = {
        {1500, {504, 104}}, {256, {224, 224, 164}}, {43, {}}, {20, {}}};
    for (const auto& [mtu, expected] : cases) {
        near->ifp->mtu = mtu;
        hear(REQUEST);
        std::vector<size_t> sizes;
        for (const Frame& message : messages(*near))
            sizes.push_back(message.size());
        EXPECT_EQ(sizes, expected) << mtu;
    }
}

TEST_F(Rip, AnnouncesMetricsThatTheWireCanCarry)
{
    run("ifconfig if1 netmask 0xffffff00");
    // Metrics on the wire run from 1 to 16, so the 0 here is announced as 1 and the 99 below as
    // 16.
    run("route add 10.0.0.0/8 if1 198.51.100.2 0");
    run("route add 44.0.0.0/8 if1 198.51.100.2 99");
    // A request from a port other than 520 is answered without split horizon, so the near network
    // is listed too.
    hear(REQUEST, PEER_IP, 600);
    const Frame message = messages(*near).at(0);
    std::vector<Frame> entries;
    for (size_t at = RESPONSE.size(); at < message.size(); at += NEAR_NET.size())
        entries.push_back(slice(message, at, NEAR_NET.size()));
    EXPECT_THAT(entries,
                testing::UnorderedElementsAre(entry(NET_10, 1), entry(ip4(44, 0, 0, 0), 16), NEAR_NET, FAR_NET));
}

TEST_F(Rip, AsksAndIsAsked)
{
    run("rip request 192.0.2.2 600");
    EXPECT_EQ(ip_payload(near->take_one()), ip_payload(udp_datagram({STATION_IP, PEER_IP}, 600, 520, REQUEST)));
    // This leaves the near network alone in the table. Split horizon hides it from a router asking
    // on port 520, and no empty message may be sent in its place.
    run("route drop 198.51.100.0/24");
    hear(REQUEST);
    EXPECT_THAT(near->take(), IsEmpty());
    hear(REQUEST, PEER_IP, 600);
    EXPECT_EQ(ip_payload(near->take_one()),
              ip_payload(udp_datagram({STATION_IP, PEER_IP}, 520, 600, RESPONSE + NEAR_NET)));
}

TEST_F(Rip, LearnsARouteAndWithdrawsItThroughHoldDown)
{
    run("rip add 192.0.2.2 30 1");
    // An interval of 3000 seconds is longer than the whole test, so whatever appears on the far
    // link was triggered by a change.
    run("rip add 198.51.100.2 3000 1");
    hear(RESPONSE + entry(NET_10, 1));
    EXPECT_EQ(run("route lookup 10.1.1.1"), "10.0.0.0        8   if0          192.0.2.2        2         120    0\n");
    EXPECT_THAT(messages(*far), ElementsAre(RESPONSE + entry(NET_10, 2)));
    // The gateway that taught the route hears it back with metric 16, so that it will not send
    // traffic for it this way.
    EXPECT_THAT(messages(*near), ElementsAre(RESPONSE + entry(NET_10, 16)));

    advance(100'000);
    hear(RESPONSE + entry(NET_10, 1));
    // The message at 100 seconds renewed the lifetime of 120, so the route is good at 119 after it
    // and withdrawn at 121. It is then held down for 80 seconds; the offer at 199 must not revive
    // it, and at 201 it is gone.
    advance(119'000);
    EXPECT_THAT(far->take(), IsEmpty());
    advance(2'000);
    EXPECT_THAT(messages(*far), ElementsAre(RESPONSE + entry(NET_10, 16)));
    advance(78'000);
    hear(RESPONSE + entry(NET_10, 1));
    EXPECT_EQ(way_to(NET_10), "2/16");
    advance(2'000);
    EXPECT_EQ(way_to(NET_10), "none");
}

TEST_F(Rip, WeighsWhatGatewaysSay)
{
    run("rip trace 1");
    // The steps build on each other. 15 becomes 16, which is unreachable, and the two huge metrics
    // must not wrap or turn negative when one is added. An equal metric from another gateway does
    // not displace a route, but the current gateway is believed even when its metric gets worse.
    // Once a route is at 16, the hold-down shuts out a good offer from elsewhere.
    const struct {
        u32 sender;
        u32 metric;
        const char* way;
        const char* trace;
    } steps[] = {
        {PEER_IP, 15, "none", ""},
        {PEER_IP, 0xFFFFFFFF, "none", ""},
        {PEER_IP, 0x80000000, "none", ""},
        {PEER_IP, 1, "2/2", "route add [10.0.0.0]/8 if0 [192.0.2.2] 2\n"},
        {OTHER_IP, 1, "2/2", ""},
        {PEER_IP, 4, "2/5", "metric change: 10.0.0.0 2 -> 5\n"},
        {OTHER_IP, 3, "3/4",
         "metric better: 10.0.0.0 4\nroute drop [10.0.0.0]/8 if0 192.0.2.2 5\nroute add [10.0.0.0]/8 if0 [192.0.2.3] "
         "4\n"},
        {OTHER_IP, 0xFFFFFFFF, "3/16", "metric change: 10.0.0.0 4 -> 16\n"},
        {PEER_IP, 1, "3/16", "ignored (hold-down): 10.0.0.0 2\n"},
    };
    for (const auto& step : steps) {
        hear(RESPONSE + entry(NET_10, step.metric), step.sender);
        EXPECT_EQ(way_to(NET_10), step.way);
        EXPECT_EQ(screen(), step.trace);
    }
}

TEST_F(Rip, GuessesThePrefixLength)
{
    const std::pair<u32, unsigned> cases[] = {
        {0, 0},
        {ip4(10, 1, 0, 0), 16},
        {ip4(10, 0, 2, 0), 24},
        {ip4(10, 0, 0, 3), 32},
        {ip4(100, 0, 0, 0), 8},
        {ip4(172, 0, 0, 0), 16},
        {ip4(172, 16, 5, 0), 24},
        {ip4(200, 0, 0, 0), 24},
    };
    for (const auto& [address, bits] : cases) {
        hear(RESPONSE + entry(address, 1));
        EXPECT_EQ(way_to(address, bits), "2/2") << addr_to_text(address);
    }
}

TEST_F(Rip, IgnoresWhatItMust)
{
    run("route addprivate 44.0.0.0/8 if1 198.51.100.9 9");
    run("rip refuse 192.0.2.3");
    hear(RESPONSE + entry(NET_10, 1), OTHER_IP);
    hear(hex("02 02 0000") + entry(NET_10, 1));
    hear(hex("05 01 0000") + entry(NET_10, 1));
    hear(hex("02"));
    // One message with four entries to pass over: a wrong address family, a network already held
    // by a private route, the station's own address, and an entry cut off after 19 of its 20
    // bytes.
    hear(RESPONSE + hex("0000") + slice(entry(NET_10, 1), 2) + entry(ip4(44, 0, 0, 0), 1) + entry(FAR_STATION_IP, 1) +
         slice(entry(NET_10, 1), 0, 19));
    hear(RESPONSE + entry(NET_10, 1), PEER_IP, 5000);
    // Three answers run together: none, none and 9/9. The private route keeps its metric of 9
    // although 2 was on offer.
    EXPECT_EQ(way_to(NET_10) + way_to(FAR_STATION_IP, 32) + way_to(ip4(44, 0, 0, 0)), "nonenone9/9");
    EXPECT_EQ(run("rip status"),
              "RIP: sent 0 rcvd 6 reqst 0 resp 1 unk 1 refused 1\nRefusing announcements from gateways:\n192.0.2.3\n");
    run("rip accept 192.0.2.3");
    hear(RESPONSE + entry(NET_10, 1), OTHER_IP);
    EXPECT_EQ(way_to(NET_10), "3/2");
}

TEST_F(Rip, FindsAWayToAStranger)
{
    constexpr u32 stranger = ip4(44, 0, 0, 7);
    hear(RESPONSE);
    // An empty response is enough to create a host route to a sender that no route covers. The
    // peer gets none, since its network is directly connected.
    hear(RESPONSE, stranger);
    EXPECT_EQ(way_to(PEER_IP, 32), "none");
    advance(200'000);
    hear(RESPONSE, stranger);
    // The second message renewed the route, so it still stands 400 seconds after the first.
    advance(200'000);
    EXPECT_EQ(way_to(stranger, 32), "7/1");

    // Held down once it has been quiet, and back as soon as it speaks again.
    advance(100'000);
    EXPECT_EQ(way_to(stranger, 32), "7/16");
    // Unlike a learned route in hold-down, this one returns to metric 1 at once. The later rounds
    // cover 300 seconds in all, showing that messages keep it alive.
    for (int i = 0; i < 3; ++i) {
        hear(RESPONSE, stranger);
        EXPECT_EQ(way_to(stranger, 32), "7/1");
        advance(100'000);
    }
}

TEST_F(Rip, MergesRoutesThatAShorterOneCovers)
{
    run("rip merge on");
    run("rip trace 2");
    hear(RESPONSE + entry(ip4(10, 1, 0, 0), 1), OTHER_IP);
    hear(RESPONSE + entry(ip4(10, 1, 1, 0), 1) + entry(NET_10, 1));
    EXPECT_THAT(screen(), EndsWith("merge 10.1.1.0 24\n"));
    // The /24 is gone, while the /16 through .3 and the /8 through .2 both remain at metric 2.
    EXPECT_EQ(way_to(ip4(10, 1, 1, 0), 24) + way_to(ip4(10, 1, 0, 0), 16) + way_to(NET_10), "none3/22/2");
}

// Same fixture and start-up as Rip, but on a machine configured with a different memory setting.
class RipInLittleMemory : public Rip {
    std::string machine() override { return "memory 640\n"; }
};

TEST_F(RipInLittleMemory, FloodsOfRoutesFragmentsAndArpTogetherLeaveMemoryFree)
{
    // Offers 120 * 70 = 8400 host routes; a last byte other than 0 makes each a /32.
    for (u32 net = 1; net <= 120; ++net) {
        Frame message = RESPONSE;
        for (u32 host = 1; host <= 70; ++host)
            message = message + entry(ip4(net, 0, 0, host), 1);
        hear(message);
    }
    Link lan({.name = "eth0", .encapsulation = "Ethernet", .hwaddr = STATION_MAC});
    EXPECT_EQ(run("route add 200.0.0.0/8 eth0"), "");
    // Each round adds a first fragment that is never completed, a datagram to a new address on the
    // Ethernet for which no ARP reply comes, and an ARP reply for yet another address. All three
    // could otherwise tie up memory at the same time.
    for (u16 n = 1; n <= 600; ++n) {
        near->inject(ip_datagram({.id = n, .fragment = 0x2000}, pattern(1400)));
        near->inject(ip_datagram({.dest = ip4(200, 0, 0, 0) + n}, pattern(1400)));
        lan.inject(
            ether_frame(BROADCAST_MAC, PEER_MAC, 0x0806, arp_message(2, PEER_MAC, NET_10 + n, PEER_MAC, STATION_IP)));
    }
    EXPECT_FALSE(mem_short(64 * 1024));

    // No more routes are learned now, but a better way to a known place is still taken.
    hear(RESPONSE + entry(ip4(1, 0, 0, 1), 0), OTHER_IP);
    // Metric 0 is learned as 1 and beats the 2 from the flood, so the existing route changes its
    // gateway from .2 to .3.
    EXPECT_EQ(way_to(ip4(1, 0, 0, 1), 32), "3/1");
}

}  // namespace
}  // namespace zav::test
