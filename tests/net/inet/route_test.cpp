/*
 * Drives the routing and access tables, mostly through console commands, and checks them by
 * lookup, by listing and by the text of refusals. The table starts with the networks of the two
 * interfaces. Routes added by command carry no timer, while those set with route_set() and a
 * lifetime pass through a hold-down before they disappear. Listings are compared as exact text, so
 * the order of entries is part of what is tested.
 */
#include "net/inet/route.h"

#include "tests/support/router.h"

namespace zav::test {
namespace {

using Routes = Router;

const std::string HEADING = "Dest            Len Interface    Gateway          Metric  P Timer  Use\n";
const std::string ACCESS_HEADING = "IP Address      Mask Interface     Low Port High Port State\n";

// Gives the last byte of the gateway, or 0 if there is no route. Gateways in these tests therefore
// need last bytes that differ and are not 0.
u32 gateway_to(u32 address)
{
    const route* path = route_find_best(address);
    return path ? path->gateway & 0xFF : 0;
}

TEST_F(Routes, TheLongestPrefixWinsAsRoutesComeAndGo)
{
    constexpr u32 host = ip4(10, 1, 2, 3);
    const char* const prefixes[] = {"default", "10.0.0.0/8", "10.1.9.9/16", "10.1.2.2/31", "10.1.2.3/32"};
    for (u32 i = 0; i < std::size(prefixes); ++i) {
        run(std::string("route add ") + prefixes[i] + " if0 192.0.2." + std::to_string(10 + i));
        EXPECT_EQ(gateway_to(host), 10 + i);
    }
    EXPECT_EQ(gateway_to(ip4(10, 2, 0, 1)), 11u);
    for (u32 i = std::size(prefixes); i-- > 0;) {
        EXPECT_EQ(gateway_to(host), 10 + i);
        run(std::string("route drop ") + prefixes[i]);
    }
    EXPECT_EQ(run("route lookup 10.1.2.3"), "Host 10.1.2.3 (10.1.2.3) unreachable\n");
}

TEST_F(Routes, AreListedAndFlushed)
{
    run("route drop 198.51.100.0/24");
    run("route add 44.0.0.0/8 if0 direct");
    run("route add default if0 192.0.2.2");
    run("route addp 10.1.2.3/16 if1 198.51.100.2 3");
    const std::string by_hand = "192.0.2.0       24  if0                           1         man    0\n"
                                "10.1.0.0        16  if1          198.51.100.2     3       P man    0\n"
                                "44.0.0.0        8   if0                           9         man    0\n"
                                "default         0   if0          192.0.2.2        1         man    0\n";
    // The lifetime of 240 is what sets this route apart: the flush removes it and leaves those
    // marked man. It is listed first because longer prefixes come first, whatever the order of
    // adding.
    route_set(ip4(10, 0, 0, 1), 32, PEER_IP, *near->ifp, 2, 240, false);
    EXPECT_EQ(run("route"),
              HEADING + "10.0.0.1        32  if0          192.0.2.2        2         240    0\n" + by_hand);
    run("route flush");
    EXPECT_EQ(run("route"), HEADING + by_hand);
}

TEST_F(Routes, ThatLeadNowhereAreRefused)
{
    const std::string before = run("route");
    for (const char* words : {"192.0.2.1 if0", "44.0.0.0/8 encap", "44.0.0.0/8 encap 192.0.2.1",
                              "44.0.0.0/8 encap 44.0.0.1", "default encap 44.0.0.1"})
        EXPECT_EQ(run(std::string("route add ") + words), "Can't add route\n") << words;
    // The last prefix has an unknown name as well as an empty length. It gets the message about
    // the length, so that check must come before the name is reported.
    for (const char* prefix : {"13.0.0.0/", "13.0.0.0/x", "13.0.0.0/33", "13.0.0.0/-1", "13.0.0.0/8x", "nowhere/"}) {
        EXPECT_EQ(run(std::string("route add ") + prefix + " if1 198.51.100.2"),
                  std::string("Prefix length must be 0 to 32: ") + prefix + "\n");
        EXPECT_EQ(run(std::string("route drop ") + prefix),
                  std::string("Prefix length must be 0 to 32: ") + prefix + "\n");
    }
    EXPECT_EQ(run("route add nowhere/8 if0"), "Unknown host nowhere\n");
    EXPECT_EQ(run("route add 44.0.0.0/8 if0 nowhere"), "Unknown host nowhere\n");
    EXPECT_EQ(run("route add 44.0.0.0/8 if9"), "Interface if9 unknown\n");
    EXPECT_EQ(run("route"), before);
}

TEST_F(Routes, AreHeldDownBeforeTheyGo)
{
    const Handle<route> path = route_set(ip4(10, 0, 0, 0), 8, PEER_IP, *near->ifp, 2, 240, false);
    // The route lives for 240 seconds and is then held down for 160 more, so the checks fall at
    // 239, 241, 399 and 401 seconds. A lookup still finds it during the hold-down, with metric 16.
    advance(239'000);
    EXPECT_EQ(path->metric, 2);
    advance(2'000);
    EXPECT_EQ(path->metric, 16);
    advance(158'000);
    EXPECT_EQ(gateway_to(ip4(10, 0, 0, 1)), 2u);
    advance(2'000);
    EXPECT_EQ(gateway_to(ip4(10, 0, 0, 1)), 0u);
}

TEST_F(Routes, ChooseTheSourceAddressAndTheMtu)
{
    run("ip address 44.0.0.1");
    run("route add 44.0.0.0/8 encap 192.0.2.2");
    run("ifconfig if1 mtu 576");
    EXPECT_EQ(ip_source_for(PEER_IP), STATION_IP);
    EXPECT_EQ(ip_source_for(ip4(127, 0, 0, 1)), ip4(127, 0, 0, 1));
    EXPECT_EQ(ip_source_for(ip4(44, 1, 1, 1)), ip4(44, 0, 0, 1));
    EXPECT_EQ(ip_source_for(ip4(10, 0, 0, 1)), FAR_STATION_IP);
    EXPECT_EQ(route_mtu_to(ip4(10, 0, 0, 1)), 0);
    // Output for if0 now leaves through if1, so both the source address and the MTU have to follow
    // if1.
    run("ifconfig if0 forward if1");
    EXPECT_EQ(ip_source_for(PEER_IP), FAR_STATION_IP);
    EXPECT_EQ(route_mtu_to(PEER_IP), 576);
}

TEST_F(Routes, AccessEntriesAreListedAndDeleted)
{
    // An entry without a port is stored as 0 to 0, a single port as both bounds, and "all" as 1 to
    // 65534.
    run("ip access permit all if0");
    run("ip access deny 10.0.0.0/8 if0 23");
    run("ip access deny 10.1.1.1 if1 all");
    const std::string telnet = "10.0.0.0           8 if0                 23        23 deny  \n";
    EXPECT_EQ(run("ip access"), ACCESS_HEADING + "10.1.1.1          32 if1                  1     65534 deny  \n" +
                                    "all                0 if0                  0         0 permit\n" + telnet);
    // A deletion names the ports as they are stored, hence 1 65534 for the entry that was added
    // with "all".
    EXPECT_EQ(run("ip access delete all if0") + run("ip access delete 10.1.1.1 if1 1 65534"), "");
    EXPECT_EQ(run("ip access delete all if0"), "Not found.\n");
    // Unlike a route, an access entry is refused when bits are set beyond its prefix length.
    EXPECT_EQ(run("ip access permit 192.0.2.1/24 if0"), "Host bits set in 192.0.2.1/24\n");
    EXPECT_EQ(run("ip access deny 10.0.0.0/33 if0"), "Prefix length must be 0 to 32: 10.0.0.0/33\n");
    EXPECT_THAT(run("ip access allow all if0"), StartsWith(" Format: ip access <permit|deny|delete> "));
    EXPECT_EQ(run("ip access"), ACCESS_HEADING + telnet);

    // With its last entry gone, an interface is open again.
    near->inject(udp_datagram({.dest = FAR_PEER_IP}, 1, 2, {}));
    EXPECT_EQ(far->take().size(), 1u);
}

TEST_F(Routes, GoWithTheirInterface)
{
    run("route add default if0 192.0.2.2");
    run("ip access permit all if0");
    EXPECT_EQ(gateway_to(ip4(10, 0, 0, 1)), 2u);
    // Routes and access entries both refer to an interface and must not outlive it.
    run("detach if0");
    EXPECT_EQ(route_find_best(ip4(10, 0, 0, 1)), nullptr);
    EXPECT_THAT(run("route"), Not(HasSubstr("192.0.2")));
    EXPECT_EQ(run("ip access"), ACCESS_HEADING);
}

}  // namespace
}  // namespace zav::test
