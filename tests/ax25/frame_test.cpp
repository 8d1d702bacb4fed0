#include "ax25/heard.h"
#include "ax25/route.h"
#include "net/if/input.h"
#include "net/inet/route.h"
#include "tests/ax25/radio.h"

namespace zav::test {
namespace {

using Frames = Radio;

const Frame UI_TEXT = hex("03 F0 68 69");

Frame repeat(const Frame& piece, int times)
{
    return times == 0 ? Frame() : piece + repeat(piece, times - 1);
}

TEST_F(Frames, CallsignsAreReadAndShown)
{
    const std::pair<const char*, const char*> cases[] = {
        {"n0call-0", "N0CALL"}, {"N0CALL-15", "N0CALL-15"}, {"-3", "-3"},         {"k1a-x", "K1A"},
        {"N0CALL-16", nullptr}, {"N0CALL--1", nullptr},     {"N0CALLS", nullptr}, {"", nullptr},
    };
    for (const auto& [typed, shown] : cases) {
        const std::optional<ax25_addr> address = ax25_call_parse(typed);
        EXPECT_EQ(address ? ax25_call_format(*address) : "refused", shown ? shown : "refused");
    }
}

TEST_F(Frames, WhatIsMalformedOrNotOursDrawsNothing)
{
    const Frame from_peer = call("WB4JFI", 0xE0) + call("K8MMO");
    for (const Frame& frame : {
             slice(COMMAND, 0, 13),
             COMMAND,
             from_peer + hex("3F"),
             from_peer + repeat(call("A", 0xE0), 7) + call("B", 0xE1) + hex("3F"),
             from_peer + call("A", 0x61) + hex("3F"),
             call("WB4JFI", 0xE2) + call("K8MMO", 0x61) + hex("3F"),
             call("QST", 0xE0) + call("K8MMO", 0x61) + hex("3F"),
             call("A", 0xE0) + call("K8MMO") + call("QST", 0x61) + UI_TEXT,
             COMMAND + hex("03"),
             COMMAND + hex("13 CF 00"),
         }) {
        EXPECT_THAT(answer(frame), IsEmpty());
        EXPECT_TRUE(ax25_links.empty());
    }
}

TEST_F(Frames, AreRepeatedOnTheSamePortOrAcross)
{
    Link other({.name = "ax1", .encapsulation = "AX25", .hwaddr = call("WB4JFI", 0x62)});
    const Frame head = call("N0CALL", 0xE0) + call("K8MMO") + call("A", 0xE0);
    EXPECT_THAT(answer(head + call("WB4JFI") + call("B", 0x61) + UI_TEXT),
                ElementsAre(head + call("WB4JFI", 0xE0) + call("B", 0x61) + UI_TEXT));
    EXPECT_THAT(answer(head + call("WB4JFI", 0x63) + UI_TEXT), IsEmpty());
    EXPECT_THAT(other.take(), ElementsAre(head + call("WB4JFI", 0xE1) + UI_TEXT));

    run("ax25 digipeat off");
    EXPECT_THAT(answer(head + call("WB4JFI", 0x61) + UI_TEXT), IsEmpty());
}

TEST_F(Frames, AnotherPortsCallIsAnsweredByTheWholeReversedPath)
{
    const Link other({.name = "ax1", .encapsulation = "AX25", .hwaddr = call("WB4JFI", 0x62)});
    const Frame way_in = call("A", 0xE0) + repeat(call("B", 0xE0), 5) + call("C", 0xE1);
    const Frame way_back = call("C") + repeat(call("B"), 5) + call("A", 0x61);
    EXPECT_THAT(answer(call("WB4JFI", 0xE2) + call("K8MMO") + way_in + hex("3F")),
                ElementsAre(call("K8MMO") + call("WB4JFI", 0xE2) + way_back + hex("73")));
    EXPECT_THAT(run("ax25 route"), EndsWith("K8MMO     Auto   IF  C B B B B B A\n"));

    run("ax25 route add k8mmo");
    EXPECT_THAT(answer(call("WB4JFI", 0xE2) + call("K8MMO") + way_in + hex("53")),
                ElementsAre(call("K8MMO") + call("WB4JFI", 0xE3) + hex("73")));
}

TEST_F(Frames, AFloodOfStrangersIsBounded)
{
    run("ax25 route add k8mmo");
    const size_t before = mem_avail();
    for (int n = 0; n < 2000; ++n) {
        const std::string name = std::to_string(n);
        answer(call("WB4JFI", 0xE0) + call("S" + name) + call("D" + name, 0xE1) + hex("3F"));
        answer(call("T" + name, 0xE0) + call("K8MMO", 0x61) + UI_TEXT);
    }
    EXPECT_LT(before - mem_avail(), 250'000u);
    EXPECT_THAT(run("ax25 route drop k8mmo"), IsEmpty());
    incoming();
}

TEST_F(Frames, AreHandledWhenTheHeapIsFull)
{
    const Frame sabm = call("WB4JFI", 0xE0) + call("K8MMO") + call("A", 0xE1) + hex("3F");
    Packet frame = buf_from_bytes(sabm);
    std::vector<HeapBytes> hoard;
    for (size_t size = MEM_LARGEST; size > 0;) {
        hoard.push_back(HeapBytes::make(size));
        if (!hoard.back())
            size /= 2;
    }
    netin_post(air->ifp, link_type::ax25, std::move(frame));
    EXPECT_THAT(air->take(), IsEmpty());
    EXPECT_EQ(air->ifp->frames_received, 1u);
    hoard.clear();
    incoming();
}

TEST_F(Frames, NothingRefersToADetachedInterface)
{
    const Handle<axcb> link = incoming();
    send(link, text("a"));
    run("detach ax0");
    EXPECT_FALSE(link);
    EXPECT_TRUE(heard_sources.empty() && heard_dests.empty());
}

class IpOverAx25 : public Radio {
protected:
    void SetUp() override
    {
        Radio::SetUp();
        run("route add 192.0.2.0/24 ax0");
    }

    static Frame ping(size_t size = 28, u8 tos = 0) { return icmp_datagram({.tos = tos}, 8, 0, 1, pattern(size - 28)); }
};

TEST_F(IpOverAx25, ArpFindsTheCallsignAndDatagramsGoInUiFrames)
{
    const Frame arp_head = hex("03 CD 0003 00CC 07 04");
    EXPECT_THAT(answer(COMMAND + hex("03 CC") + ping()),
                ElementsAre(hex("A2 A6 A8 40 40 40 E0") + call("WB4JFI", 0x61) + arp_head + hex("0001") +
                            call("WB4JFI") + be32(STATION_IP) + Frame(7) + be32(PEER_IP)));
    air->inject(COMMAND + arp_head + hex("0002") + call("K8MMO") + be32(PEER_IP) + call("WB4JFI") + be32(STATION_IP));
    EXPECT_EQ(slice(air->take_one(), 0, 17), OUR_COMMAND + hex("03 CC 45"));
}

TEST_F(IpOverAx25, TheModeFollowsTheInterfaceTheRouteAndTheTypeOfService)
{
    run("arp add 192.0.2.2 ax25 k8mmo");
    run("ax25 route add k8mmo");
    constexpr u8 UI = 0x03, SABM = 0x3F;
    const std::tuple<std::string, std::string, u8, u8> cases[] = {
        {"datagram", "interface", 0, UI}, {"vc", "interface", 0, SABM},      {"datagram", "vc", 0, SABM},
        {"vc", "datagram", 0, UI},        {"datagram", "datagram", 4, SABM}, {"vc", "vc", 0x14, UI},
    };
    for (const auto& [interface_mode, route_mode, tos, control] : cases) {
        run("mode ax0 " + interface_mode);
        run("ax25 route mode k8mmo " + route_mode);
        air->ifp->send(*air->ifp, buf_from_bytes(ping()), PEER_IP, tos);
        EXPECT_EQ(slice(air->take_one(), 0, 15), OUR_COMMAND + Frame{control});
        ax25_links.clear();
    }
}

TEST_F(IpOverAx25, ALongDatagramIsSegmentedOrRefused)
{
    run("arp add 192.0.2.2 ax25 k8mmo");
    run("mode ax0 vc");
    run("ax25 maxframe 4");
    const Handle<axcb> link = incoming();
    const auto send_datagram = [&](size_t size) {
        return air->ifp->send(*air->ifp, buf_from_bytes(pattern(size)), PEER_IP, 0);
    };
    const Frame whole = hex("CC") + pattern(1000);
    EXPECT_TRUE(send_datagram(1000));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("00 08 83") + slice(whole, 0, 254),
                                         OUR_COMMAND + hex("02 08 02") + slice(whole, 254, 254),
                                         OUR_COMMAND + hex("04 08 01") + slice(whole, 508, 254),
                                         OUR_COMMAND + hex("06 08 00") + slice(whole, 762)));
    air->inject(RESPONSE + hex("81"));
    EXPECT_TRUE(send_datagram(256));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("08 CC") + pattern(256)));

    link->paclen = 2;
    EXPECT_FALSE(send_datagram(20));
    link->paclen = 3;
    EXPECT_FALSE(send_datagram(128));
    EXPECT_TRUE(send_datagram(127));
    EXPECT_EQ(air->take().at(0), OUR_COMMAND + hex("0A 08 FF CC"));
}

TEST_F(IpOverAx25, AutorouteLearnsTheWayBack)
{
    constexpr u32 FAR = ip4(198, 51, 100, 7);
    const Frame datagram = icmp_datagram({.source = FAR}, 8, 0, 1);
    EXPECT_THAT(answer(COMMAND + hex("03 CC") + datagram), IsEmpty());
    run("autoroute on");
    EXPECT_THAT(answer(call("WB4JFI", 0xE0) + call("QST", 0x61) + hex("03 CC") + datagram), IsEmpty());
    EXPECT_THAT(answer(COMMAND + hex("03 CC") + slice(datagram, 0, 19)), IsEmpty());
    EXPECT_FALSE(route_find_best(FAR));

    incoming();
    EXPECT_EQ(slice(answer(COMMAND + hex("00 CC") + datagram).at(1), 0, 16), OUR_COMMAND + hex("03 CC"));
    ASSERT_TRUE(route_find_exact(FAR, 32));
    EXPECT_EQ(route_find_exact(FAR, 32)->metric, 15);
    EXPECT_NEAR(double(timer_read(route_find_exact(FAR, 32)->lifetime)), 900'000, 200);

    route_set(FAR, 32, 0, *air->ifp, 2, 100, false);
    air->inject(COMMAND + hex("03 CC") + datagram);
    EXPECT_EQ(route_find_exact(FAR, 32)->metric, 2);
}

TEST_F(Frames, TravelInIpWithTheirFcs)
{
    Link net({.name = "net0"});
    run("route add 192.0.2.0/24 net0");
    EXPECT_THAT(run("attach axip tunnel 256 192.0.2.2 wb4jfi"), IsEmpty());
    const Frame sabm = COMMAND + hex("3F 69 69");
    for (const Frame& stray : {ip_datagram({.source = PEER_IP + 1, .protocol = 93}, sabm),
                               ip_datagram({.protocol = 93}, COMMAND + hex("2F") + slice(sabm, 15)),
                               ip_datagram({.protocol = 93}, hex("00"))})
        net.inject(stray);
    EXPECT_THAT(net.take(), IsEmpty());

    net.inject(ip_datagram({.protocol = 93}, sabm));
    const Frame reply = net.take_one();
    EXPECT_EQ(reply.at(9), 93);
    EXPECT_EQ(ip_payload(reply), OUR_RESPONSE + hex("73 05 EC"));

    EXPECT_EQ(run("attach axip tunnel 256 192.0.2.3"), "interface tunnel already attached\n");
    for (int n = 1; n < 10; ++n)
        run(txt_printf("attach axip t%d 256 192.0.2.%d", n, n + 10));
    EXPECT_EQ(run("attach axip more 256 192.0.2.3"), "too many AX25 interfaces attached\n");
    run("detach tunnel");
    EXPECT_EQ(run("attach axip more 256 0.0.0.0"), "invalid address\n");
    EXPECT_THAT(run("attach axip more 256 192.0.2.3"), IsEmpty());
}

TEST_F(Frames, ATunnelWhoseWayLeadsBackIntoItSendsNothing)
{
    Link net({.name = "net0"});
    for (const char* line :
         {"attach axip t1 256 192.0.2.2 wb4jfi", "attach axip t2 256 192.0.2.3 wb4jfi", "ax25 bc t1 on",
          "ax25 bctext hi", "arp add 192.0.2.2 ax25 k8mmo", "arp add 192.0.2.3 ax25 k8mmo", "route add 192.0.2.2 t2",
          "route add 192.0.2.3 t1", "ax25 bckick t1"})
        run(line);
    EXPECT_EQ(if_find_by_name("t1")->frames_sent, 0u);

    run("route add 192.0.2.3 net0");
    run("ax25 bckick t1");
    EXPECT_TRUE(eventually([&] { return !net.take().empty(); }));
}

}  // namespace
}  // namespace zav::test
