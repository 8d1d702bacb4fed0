// Interfaces as the operator sets them up, and the way of a frame through the input queue.
#include "net/if/ether.h"
#include "net/if/input.h"
#include "net/inet/route.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

using Interfaces = Scenario;

const link_fields ETHERNET{.name = "eth0", .encapsulation = "Ethernet", .hwaddr = STATION_MAC};
const Frame ECHO_REQUEST = icmp_datagram({}, 8, 0, 0x00010001);

TEST_F(Interfaces, StatusBlockShowsSettingsAndTraffic)
{
    Link other({.name = "sl0"});
    Link eth(ETHERNET);
    advance(10'000);
    eth.inject(ether_frame(BROADCAST_MAC, PEER_MAC, 0x0806, arp_message(1, PEER_MAC, PEER_IP, Frame(6), STATION_IP)));
    advance(65'000);
    run("ifconfig eth0 mtu 576 net 0xffffff00 broadcast 192.0.2.255 descr \"the shack\" forward sl0 rxbuf 9 mtu");
    EXPECT_EQ(run("ifconfig eth0"), "eth0       IP addr 192.0.2.1 MTU 576 Link encap Ethernet\n"
                                    "           Link addr 02:00:00:00:00:01\n"
                                    "           flags 0 trace 0x0 netmask 0xffffff00 broadcast 192.0.2.255\n"
                                    "           output forward to sl0\n"
                                    "           sent: ip 0 tot 1 idle 0:00:01:05\n"
                                    "           recv: ip 0 tot 1 idle 0:00:01:05\n"
                                    "           descr: the shack\n");
    EXPECT_THAT(run("ifconfig"), testing::ContainsRegex("^eth0 .*\nsl0 [^\n]* not set\n.*"
                                                        "\nloopback   IP addr 127.0.0.1 MTU 65535 Link encap None\n.*"
                                                        "\nencap      IP addr 0.0.0.0 "));
}

TEST_F(Interfaces, MistakesAreReportedAndTheNextPairIsStillDone)
{
    Link eth(ETHERNET);
    const std::pair<const char*, const char*> cases[] = {
        {"ifconfig ETH0", "Interface ETH0 unknown\n"},
        {"ifconfig eth0 mtu", "Argument missing\n"},
        {"ifconfig eth0 linkaddress 0:1:2:3:4:5", "Can't set link address\n"},
        {"ifconfig eth0 encapsulation x mtu 256", "Encapsulation mode 'x' unknown\n"},
        {"ifconfig eth0 encapsulation a linkaddress n0call-7 linkaddress muchtoolong", "Can't set link address\n"},
        {"detach loopback", "Can't detach loopback or encap interface\n"},
        {"detach encap", "Can't detach loopback or encap interface\n"},
        {"param eth0", "Not supported\n"},
        {"mode eth0 x", "Usage: mode [vc | datagram]\n"},
        {"mode eth0 Connected", ""},
        {"mode eth0", "eth0: VC mode\n"},
        {"mode eth0 Datagram", ""},
        {"mode eth0", "eth0: Datagram mode\n"},
    };
    for (const auto& [command, answer] : cases)
        EXPECT_EQ(run(command), answer) << command;
    EXPECT_THAT(run("ifconfig eth0"), HasSubstr("MTU 256 Link encap AX25\n           Link addr N0CALL-7\n"));
}

TEST_F(Interfaces, MaskAndBroadcastReplaceTheirRoutesButNotTheDefault)
{
    Link eth(ETHERNET);
    route_set(0, 0, PEER_IP, *eth.ifp, 1, 0, false);
    run("ifconfig eth0 netmask ffff0000 broadcast 192.0.255.255");
    run("ifconfig eth0 netmask 0xffffff00 broadcast 192.0.2.255");
    std::vector<std::tuple<u32, unsigned, i32, bool>> routes;
    for (const Handle<route>& path : route_all())
        routes.emplace_back(path->target, path->bits, path->metric, path->is_private);
    EXPECT_THAT(routes, testing::UnorderedElementsAre(std::tuple(ip4(192, 0, 2, 255), 32u, 1, true),
                                                      std::tuple(ip4(192, 0, 2, 0), 24u, 0, false),
                                                      std::tuple(0u, 0u, 1, false)));
}

TEST_F(Interfaces, AMaskWithAHoleOrAnUnknownHostChangesNothing)
{
    Link eth(ETHERNET);
    route_set(0, 0, PEER_IP, *eth.ifp, 1, 0, false);
    run("ifconfig eth0 netmask 0xffffff00 broadcast 192.0.2.255");
    const std::string before = run("ifconfig eth0");
    const std::pair<const char*, const char*> cases[] = {
        {"ifconfig eth0 netmask 255.255.255.0", "Bad netmask 255.255.255.0; write it in hex, as 0xffffff00\n"},
        {"ifconfig eth0 netmask ff00ff00", "Bad netmask ff00ff00; write it in hex, as 0xffffff00\n"},
        {"ifconfig eth0 netmask 0x7fffffff", "Bad netmask 0x7fffffff; write it in hex, as 0xffffff00\n"},
        {"ifconfig eth0 ipaddress no.such.host.", "Host no.such.host. unknown\n"},
        {"ifconfig eth0 broadcast nowhere.", "Host nowhere. unknown\n"},
    };
    for (const auto& [command, answer] : cases)
        EXPECT_EQ(run(command), answer) << command;
    EXPECT_EQ(run("ifconfig eth0"), before);
    const route* fallback = route_find_exact(0, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->gateway, PEER_IP);
    EXPECT_NE(route_find_exact(ip4(192, 0, 2, 255), 32), nullptr);

    for (const char* mask : {"0", "ffffffff", "0xfffffffc"})
        EXPECT_EQ(run(std::string("ifconfig eth0 netmask ") + mask), "") << mask;
}

TEST_F(Interfaces, AnEncapsulationWithoutADeviceSendsNothing)
{
    Link link;
    run("ifconfig encap encapsulation ethernet");
    route_set(ip4(198, 51, 100, 0), 24, ip4(203, 0, 113, 1), *link.ifp, 1, 0, false);
    run("ifconfig if0 forward encap");
    link.inject(udp_datagram({.dest = ip4(198, 51, 100, 1)}, 1, 1, {}));
    EXPECT_EQ(if_encap->ip_sent, 1u);
}

TEST_F(Interfaces, ParametersByNameAndNumber)
{
    static std::map<if_param, i32> values = {{if_param::tx_delay, 30}, {if_param::parity, 0}, {if_param{99}, 5}};
    Link link;
    link.ifp->ioctl = [](iface&, if_param parameter, std::optional<i32> value) -> if_param_answer {
        if (!values.contains(parameter))
            return std::nullopt;
        if (value && *value < 0)
            return if_param_answer::refusal({0, 9});
        return values[parameter] = value.value_or(values[parameter]);
    };
    EXPECT_EQ(run("param if0 tx 50"), "TxDelay: 50\n");
    EXPECT_EQ(run("param if0"), "TxDelay: 50\nParity: 0\n");
    EXPECT_EQ(run("param if0 99"), "99: 5\n");
    EXPECT_EQ(run("param if0 99 -1"), "99 takes 0 to 9\n");
    EXPECT_EQ(run("param if0 99"), "99: 5\n");
    EXPECT_EQ(run("param if0 ret"), "Parameter ret not supported\n");
    EXPECT_EQ(run("param if0 xyz"), "Unknown parameter xyz\n");
}

TEST_F(Interfaces, LinkTypeChoosesTheProtocol)
{
    Link link;
    run("ifconfig if0 netmask ffffff00");
    for (const auto& [type, replies] : {std::pair{0, 1u}, {6, 1u}, {15, 1u}, {2, 0u}}) {
        netin_post(link.ifp, static_cast<link_type>(type), buf_from_bytes(ECHO_REQUEST));
        EXPECT_EQ(link.take().size(), replies) << type;
    }
    EXPECT_EQ(link.ifp->frames_received, 4u);
}

TEST_F(Interfaces, DetachLeavesNothingBehind)
{
    Link other({.name = "sl0", .address = ip4(198, 51, 100, 1)});
    advance(1000);
    const std::string before = resources();
    Link eth(ETHERNET);
    eth.ifp->receiver.reset(proc_create("eth0 rx", 256, [] { proc_wait(&if_list); }));
    run("ifconfig eth0 netmask ffffff00 broadcast 192.0.2.255");
    run("route add default eth0 192.0.2.9");
    run("ip access permit 192.0.2.0/24 all eth0");
    run("trace eth0 11 " + path("eth0.trace"));
    other.inject(udp_datagram({.source = ip4(198, 51, 100, 2), .dest = PEER_IP}, 1, 1, {}));
    run("ifconfig sl0 forward eth0");

    // A frame still queued must not reach a new interface, though that may get the same memory and the same name.
    netin_post(eth.ifp, link_type::ip, buf_from_bytes(ECHO_REQUEST));
    if_detach(*eth.ifp);
    Link successor(ETHERNET);
    settle();
    EXPECT_EQ(successor.ifp->frames_received, 0u);
    EXPECT_THAT(run("ifconfig sl0"), Not(HasSubstr("forward")));

    run("detach eth0");
    settle();
    EXPECT_EQ(resources(), before);
}

TEST(EtherAddress, ScanLeavesTheBytesThatHaveNoPart)
{
    ether_addr address = {9, 9, 9, 9, 9, 9};
    ether_addr_scan(address, "0:A0:24");
    EXPECT_EQ(ether_addr_text(address), "00:a0:24:09:09:09");
    ether_addr_scan(address, "1:2:3:4:5:6:7");
    EXPECT_EQ(ether_addr_text(address), "01:02:03:04:05:06");
}

}  // namespace
}  // namespace zav::test
