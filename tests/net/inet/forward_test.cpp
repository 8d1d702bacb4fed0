/*
 * Sends datagrams into one side of a two-interface router and compares, byte for byte, what leaves
 * on the other side and which ICMP errors return. near holds the sources and far the destinations,
 * with the station's own addresses between them. A forwarded datagram is expected to equal a
 * freshly built one with its TTL lowered by one, which checks the header checksum too. Routes,
 * MTUs and access rules are set through operator commands, and since rules and counters build up
 * within a test, the order of its steps matters.
 */
#include "net/inet/icmp.h"
#include "net/inet/ip.h"
#include "net/inet/route.h"
#include "tests/support/router.h"

namespace zav::test {
namespace {

using Forwarder = Router;

// A protocol number reserved for experiments. The station has no handler for it, so a datagram to
// itself draws "protocol unreachable" unless a raw listener is open.
constexpr u8 EXPERIMENT = 253;
// Flags in the 16-bit fragment word, whose low 13 bits hold the offset in units of 8 bytes.
constexpr u16 DF = 0x4000;
constexpr u16 MF = 0x2000;
const Frame HOST_UNREACHABLE = hex("03 01 00000000");

// Replaces one 16-bit word and makes the checksum right again, so that a datagram is rejected for
// that word and not for its checksum.
Frame with_header_word(Frame datagram, size_t at, u16 value)
{
    datagram = slice(datagram, 0, at) + be16(value) + slice(datagram, at + 2);
    // The checksum covers its own field, which therefore has to be zero while the sum is taken.
    datagram[10] = datagram[11] = 0;
    return slice(datagram, 0, 10) + be16(checksum(slice(datagram, 0, (datagram[0] & 15) * 4u))) + slice(datagram, 12);
}

TEST_F(Forwarder, ChecksumDoesNotDependOnHowAPacketIsCut)
{
    const Frame bytes = hex("ff fe 03 80 ff ff 07 08 f9 10 a1");
    Packet chain;
    size_t at = 0;
    // Odd sizes make 16-bit words straddle two buffers. exchange() yields the old position and
    // moves on, so the pieces start at 0, 1, 4 and 9.
    for (const size_t size : {1, 3, 5, 2})
        buf_append_chain(chain, buf_from_bytes(slice(bytes, std::exchange(at, at + size), size)));
    // The counts from 0 to 11 also end in the middle of a buffer and of a word.
    for (size_t count = 0; count <= bytes.size(); ++count)
        EXPECT_EQ(ip_checksum_chain(chain, count), checksum(slice(bytes, 0, count))) << count;
    EXPECT_EQ(ip_checksum_chain({PEER_IP, FAR_PEER_IP, 17, 11}, chain),
              transport_checksum(PEER_IP, FAR_PEER_IP, 17, bytes));
}

TEST_F(Forwarder, LowersTheTtlAndMendsEveryChecksum)
{
    ip_fields ip = {
        .dest = FAR_PEER_IP, .protocol = EXPERIMENT, .ttl = 2, .tos = 0xB8, .id = 0, .fragment = 0x8000 | DF};
    const u16 base = get16(ip_datagram(ip, pattern(3)), 10);
    for (const int wanted : {0x0000, 0x1234, 0xFEFE, 0xFEFF, 0xFF00, 0xFFFE}) {
        // Raising the identification by n lowers the checksum by n modulo FFFF, so this picks the
        // one that gives the wanted checksum. With a base of 5000 and 1234 wanted it is 3DCC. The
        // added FFFF keeps the difference from going negative.
        ip.id = static_cast<u16>((base + 0xFFFF - wanted) % 0xFFFF);
        ip.ttl = 2;
        // The nine extra bytes lie beyond the datagram's own length, as link padding does, and
        // must be cut off. A TTL of 2 is still forwarded, as 1. The checksum then grows by 0100,
        // and the wanted values lie around the carry: FEFF has to become 0000 and FF00 to become
        // 0001.
        near->inject(ip_datagram(ip, pattern(3)) + Frame(9, 0xEE));
        ip.ttl = 1;
        EXPECT_EQ(far->take_one(), ip_datagram(ip, pattern(3))) << wanted;
    }
    EXPECT_EQ(ip_mib[ipForwDatagrams].value, 6u);
    EXPECT_THAT(run("route lookup 198.51.100.2"), EndsWith(" 6\n"));
}

TEST_F(Forwarder, DropsBadHeadersInSilence)
{
    const Frame good = ip_datagram({.dest = FAR_PEER_IP, .protocol = EXPERIMENT}, pattern(8));
    Frame bad_checksum = good;
    bad_checksum[11] ^= 1;
    // In order: one byte, a header one byte short, data one byte short, a wrong checksum, version
    // 6, a header length of 16 bytes (below 20), one of 60 (beyond the 28 present), and a total
    // length of 19, less than the header.
    const Frame cases[] = {
        slice(good, 0, 1),
        slice(good, 0, 19),
        slice(good, 0, 27),
        bad_checksum,
        with_header_word(good, 0, 0x6500),
        with_header_word(good, 0, 0x4400),
        with_header_word(good, 0, 0x4F00),
        with_header_word(good, 2, 19),
    };
    for (const Frame& frame : cases)
        near->inject(frame);
    EXPECT_EQ(ip_mib[ipInHdrErrors].value, std::size(cases));
    EXPECT_THAT(near->take(), IsEmpty());
    EXPECT_THAT(far->take(), IsEmpty());
}

TEST_F(Forwarder, TellsTheSourceWhyADatagramEnds)
{
    run("ifconfig if1 mtu 576");
    // A TTL of 1 or 0, no route, DF on 620 bytes where 576 fit, and a protocol unknown to the
    // station. The fourth error reports the next MTU: 0240 is 576.
    const std::pair<ip_fields, const char*> cases[] = {
        {{.dest = FAR_PEER_IP, .ttl = 1}, "0b 00 00000000"},
        {{.dest = FAR_PEER_IP, .ttl = 0}, "0b 00 00000000"},
        {{.dest = ip4(203, 0, 113, 9)}, "03 01 00000000"},
        {{.dest = FAR_PEER_IP, .fragment = DF}, "03 04 00000240"},
        {{.dest = STATION_IP}, "03 02 00000000"},
    };
    for (auto [ip, heading] : cases) {
        ip.protocol = EXPERIMENT;
        near->inject(ip_datagram(ip, pattern(600)));
        const Frame error = near->take_one();
        EXPECT_EQ(icmp_heading(error), hex(heading));
        // The error has a TTL of 255 and goes from the station to the peer.
        EXPECT_EQ(slice(error, 8, 1) + slice(error, 12, 8), hex("ff c0000201 c0000202"));
        // The quoted header starts after 20 bytes of IP and 8 of ICMP. Summing to 0 shows that its
        // checksum agrees with its other fields as quoted.
        EXPECT_EQ(checksum(slice(error, 28, 20)), 0);
        // From the addresses in the quoted header to the end: the quote stops after 8 bytes of
        // data.
        EXPECT_EQ(slice(error, 40), be32(PEER_IP) + be32(ip.dest) + pattern(8));
    }
    EXPECT_THAT(far->take(), IsEmpty());
}

TEST_F(Forwarder, QuenchesWhileMemoryIsShortAndStillForwards)
{
    // A threshold of 1 GB makes memory count as short whatever is free.
    mem_threshold = 1 << 30;
    near->inject(ip_datagram({.dest = FAR_PEER_IP, .protocol = EXPERIMENT}, pattern(8)));
    EXPECT_EQ(icmp_heading(near->take_one()), hex("04 00 00000000"));
    EXPECT_EQ(far->take().size(), 1u);
}

TEST_F(Forwarder, FragmentsToTheMtu)
{
    run("ifconfig if1 mtu 576");
    const auto piece = [](u8 ttl, size_t offset, u16 flags, const Frame& data, const Frame& options = {}) {
        // The offset has to be a multiple of 8, or the division would lose bytes.
        const u16 fragment = static_cast<u16>(flags | offset / 8);
        return ip_datagram({PEER_IP, FAR_PEER_IP, EXPERIMENT, ttl, 0, 7, fragment, options}, data);
    };
    const Frame data = pattern(1480);
    near->inject(piece(64, 0, 0, data));
    // 576 less a header of 20 leaves 556, and the largest multiple of 8 in that is 552. So 1480 is
    // cut into 552, 552 and 376.
    EXPECT_THAT(far->take(),
                ElementsAre(piece(63, 0, MF, slice(data, 0, 552)), piece(63, 552, MF, slice(data, 552, 552)),
                            piece(63, 1104, 0, slice(data, 1104))));
    EXPECT_EQ(ip_mib[ipFragCreates].value, 3u);
    EXPECT_EQ(ip_mib[ipFragOKs].value, 1u);

    // The high bit of the option's type orders it to be copied into every fragment. The header is
    // then 28 bytes, which leaves 548, so the pieces carry 544 and 456. The last keeps MF, because
    // the datagram was itself a fragment with more behind it.
    const Frame option = hex("94 08 0102 0304 0506");
    near->inject(piece(64, 1480, MF, slice(data, 0, 1000), option));
    EXPECT_THAT(far->take(), ElementsAre(piece(63, 1480, MF, slice(data, 0, 544), option),
                                         piece(63, 2024, MF, slice(data, 544, 456), option)));

    near->inject(piece(64, 65528, 0, data));  // its later pieces would wrap round to offset 0
    // 27 less 20 leaves 7 bytes, not enough for one unit of 8.
    run("ifconfig if1 mtu 27");
    near->inject(piece(64, 0, 0, data));
    EXPECT_THAT(far->take(), IsEmpty());
    EXPECT_EQ(ip_mib[ipFragFails].value, 2u);
}

TEST_F(Forwarder, ActsOnRouteOptions)
{
    run("route add 203.0.113.0/24 if1 198.51.100.2");
    constexpr u32 beyond = ip4(203, 0, 113, 9);
    // error is the ICMP heading that comes back, empty for none, and forwarded_to is 0 if nothing
    // may leave. The byte after 0c 00 points at the faulty option: after one filler byte it is 20
    // + 1 = 21, or 15 hexadecimal. A full record draws an error and is still forwarded. A source
    // route (83 or 89) is followed only when the datagram has reached the station, whose address
    // then replaces the one used; 89 demands a direct neighbour, hence 03 05 for 203.0.113.9.
    const struct {
        u32 dest;
        const char* options;
        const char* error;
        u32 forwarded_to = 0;
        const char* forwarded_options = "";
    } cases[] = {
        {FAR_PEER_IP, "01 070704 00000000", "", FAR_PEER_IP, "01 070708 c6336401"},
        {FAR_PEER_IP, "01 070708 01020304", "0c 00 15000000", FAR_PEER_IP, "01 070708 01020304"},
        {FAR_PEER_IP, "070706 00000000", "0c 00 14000000"},
        {FAR_PEER_IP, "070703 00000000", "0c 00 14000000"},
        {FAR_PEER_IP, "070700 00000000", "0c 00 14000000"},
        {FAR_PEER_IP, "0702", "0c 00 14000000"},
        {FAR_PEER_IP, "0101 4401", "0c 00 16000000"},
        {FAR_PEER_IP, "4405 0000", "0c 00 14000000"},
        {FAR_PEER_IP, "010101 44", "0c 00 17000000"},
        {FAR_PEER_IP, "00 4401", "", FAR_PEER_IP, "00 4401"},
        {FAR_PEER_IP, "830704 cb007109", "", FAR_PEER_IP, "830704 cb007109"},
        {STATION_IP, "830b04 cb007109 0a000001", "", beyond, "830b08 c6336401 0a000001"},
        {STATION_IP, "890704 c6336402", "", FAR_PEER_IP, "890708 c6336401"},
        {STATION_IP, "890704 cb007109", "03 05 00000000"},
        {STATION_IP, "830701 c6336402", "0c 00 14000000"},
        {STATION_IP, "830708 c6336402", "03 02 00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        near->inject(ip_datagram({.dest = c.dest, .protocol = EXPERIMENT, .options = hex(c.options)}, pattern(4)));
        const std::vector<Frame> back = near->take();
        // An empty string in the table matches no answer at all.
        EXPECT_EQ(back.empty() ? Frame() : icmp_heading(back[0]), hex(c.error));
        std::vector<Frame> expected;
        if (c.forwarded_to) {
            expected.push_back(ip_datagram(
                {.dest = c.forwarded_to, .protocol = EXPERIMENT, .ttl = 63, .options = hex(c.forwarded_options)},
                pattern(4)));
        }
        EXPECT_EQ(far->take(), expected);
    }
}

TEST_F(Forwarder, ControlsAccessBySourceAndPort)
{
    run("route add default if0 192.0.2.2");
    run("ip access deny 10.0.0.0/8 if1 23");
    run("ip access permit 10.0.0.0/8 if1");
    run("ip access permit 192.0.2.2 if1 20 25");
    run("ip access deny 192.0.2.3 if1");
    run("ip access permit 192.0.2.3 if1 all");
    const Frame telnet = hex("0400 0017 00000000");
    const Frame smtp = hex("0400 0019 00000000");
    // Ports count only for TCP and UDP, and only in a first fragment. A first fragment too short
    // to hold the port is refused. A later one passes if the source has a permit, whatever its
    // data look like. Port 001a is 26, one past the permitted range.
    const struct {
        u32 source;
        u8 protocol;
        u16 fragment;
        Frame data;
        bool passes;
    } cases[] = {
        {ip4(10, 1, 1, 1), 6, 0, telnet, false},
        {ip4(10, 1, 1, 1), 17, MF, telnet, false},
        {ip4(10, 1, 1, 1), 6, 0, smtp, true},
        {ip4(10, 1, 1, 1), EXPERIMENT, 0, telnet, true},
        {ip4(10, 1, 1, 1), 6, MF, hex("0400 00"), false},
        {ip4(10, 1, 1, 1), 17, 1, telnet, true},  // data that only look like a port
        {PEER_IP, 6, 0, telnet, true},
        {PEER_IP, 6, 0, hex("0400 001a"), false},
        {PEER_IP, 17, 1, hex("04"), true},
        {ip4(192, 0, 2, 3), 17, 1, smtp, false},
        {ip4(192, 0, 2, 4), 6, 0, smtp, false},
        {ip4(192, 0, 2, 4), 6, 1, smtp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        near->inject(ip_datagram(
            {.source = c.source, .dest = FAR_PEER_IP, .protocol = c.protocol, .fragment = c.fragment}, c.data));
        EXPECT_EQ(far->take().size(), c.passes ? 1u : 0u);
        // A later fragment draws no error: its first one has told the sender.
        const bool told = !c.passes && (c.fragment & 0x1FFF) == 0;
        const std::vector<Frame> back = near->take();
        EXPECT_EQ(back.empty() ? Frame() : icmp_heading(back[0]), told ? HOST_UNREACHABLE : Frame());
    }
}

TEST_F(Forwarder, TunnelsBothWays)
{
    run("route add 44.0.0.0/8 encap 198.51.100.2");
    ip_fields inner = {.dest = ip4(44, 1, 2, 3), .protocol = EXPERIMENT};
    near->inject(ip_datagram(inner, pattern(10)));
    inner.ttl = 63;
    // The outer header has a TTL of its own, 255, and the address of the interface it leaves by.
    // Only the inner TTL was lowered, and once.
    EXPECT_EQ(far->take_one(),
              ip_datagram({.source = FAR_STATION_IP, .dest = FAR_PEER_IP, .protocol = 94, .ttl = 255, .id = 0},
                          ip_datagram(inner, pattern(10))));

    inner = {.source = ip4(44, 1, 2, 3), .dest = PEER_IP, .protocol = EXPERIMENT};
    const ip_fields outer = {.source = FAR_PEER_IP, .dest = FAR_STATION_IP, .protocol = 94};
    far->inject(ip_datagram(outer, ip_datagram(inner, pattern(10))));
    // A tunnel datagram with nothing inside is counted as received and otherwise ignored.
    far->inject(ip_datagram(outer, {}));
    inner.ttl = 63;
    EXPECT_EQ(near->take_one(), ip_datagram(inner, pattern(10)));
    EXPECT_EQ(if_encap->ip_received, 2u);
}

TEST_F(Forwarder, RefusesATunnelThatHasComeToLeadIntoItself)
{
    run("route add default encap 198.51.100.2");
    // With its direct route gone, the tunnel's far end is reached through the default route, which
    // is the tunnel itself.
    run("route drop 198.51.100.0/24");
    near->inject(ip_datagram({.dest = ip4(44, 1, 2, 3), .protocol = EXPERIMENT}, pattern(10)));
    EXPECT_EQ(icmp_heading(near->take_one()), HOST_UNREACHABLE);
    // The datagram entered the tunnel once and was stopped there, not wrapped again and again.
    EXPECT_EQ(if_encap->frames_sent, 1u);
    EXPECT_EQ(run("route add 44.0.0.0/8 encap 198.51.100.3"), "Can't add route\n");
    // A refused tunnel leaves the route that it was to replace as it was.
    run("route add 45.0.0.0/8 if1 198.51.100.7");
    EXPECT_EQ(run("route add 45.0.0.0/8 encap 198.51.100.3"), "Can't add route\n");
    const route* kept = route_find_exact(ip4(45, 0, 0, 0), 8);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ifp, &*far->ifp);
    EXPECT_EQ(kept->gateway, ip4(198, 51, 100, 7));

    run("route add 198.51.100.0/24 if1");
    // Now the loop runs through the interface: what the tunnel sends out by if1 is passed back to
    // the tunnel.
    run("ifconfig if1 forward encap");
    near->inject(ip_datagram({.dest = FAR_PEER_IP, .protocol = EXPERIMENT}, pattern(10)));
    EXPECT_EQ(icmp_heading(near->take_one()), HOST_UNREACHABLE);
    EXPECT_EQ(if_encap->frames_sent, 2u);
}

TEST_F(Forwarder, FillsInOurOwnDatagrams)
{
    ip_originate({.dest = FAR_PEER_IP, .protocol = EXPERIMENT}, buf_from_bytes(pattern(5)));
    run("ip ttl 1");
    ip_originate({.dest = FAR_PEER_IP, .protocol = EXPERIMENT, .tos = 16}, {});
    // Source, TTL and identification were left open. They become the outgoing interface's address,
    // the current default, and a number that goes up by one, here 0 and then 1.
    EXPECT_THAT(far->take(), ElementsAre(ip_datagram({FAR_STATION_IP, FAR_PEER_IP, EXPERIMENT, 255, 0, 0}, pattern(5)),
                                         ip_datagram({FAR_STATION_IP, FAR_PEER_IP, EXPERIMENT, 1, 16, 1}, {})));
    // With a header of 20 this makes 65536 bytes, one more than the length field can hold.
    EXPECT_FALSE(ip_originate({.dest = FAR_PEER_IP}, buf_from_bytes(pattern(65516))));
    EXPECT_THAT(near->take(), IsEmpty());
}

TEST_F(Forwarder, KeepsItsSettingsWhereAValueCannotBe)
{
    for (const char* value : {"0", "256", "abc", "-1", "9x"})
        EXPECT_EQ(run(std::string("ip ttl ") + value), "IP Time-to-live must be 1 to 255\n") << value;
    for (const char* value : {"0", "-5", "2147483648", "1.5"})
        EXPECT_EQ(run(std::string("ip rtimer ") + value), "IP reasm timeout (sec) must be 1 to 2147483647\n") << value;
    // The refused values have left the defaults in place, which is why these are read before
    // anything valid is set.
    EXPECT_EQ(run("ip ttl"), "IP Time-to-live: 255\n");
    EXPECT_EQ(run("ip rtimer"), "IP reasm timeout (sec): 30\n");
    EXPECT_EQ(run("ip rtimer 1"), "");
    EXPECT_EQ(run("ip rtimer"), "IP reasm timeout (sec): 1\n");
    for (const char* length : {"65504", "70000", "-1", "x"})
        EXPECT_EQ(run(std::string("ping 198.51.100.2 ") + length), "Length must be 0 to 65503\n") << length;
    // The largest length accepted is also really sent, as 45 fragments.
    run("ping 198.51.100.2 65503");
    EXPECT_EQ(far->take().size(), 45u);
}

TEST_F(Forwarder, RawListenersGetCopiesAndKeepOnlySoMany)
{
    const std::string before = resources();
    ip_raw_listener& experiments = ip_raw_open(EXPERIMENT, nullptr);
    ip_raw_listener& pings = ip_raw_open(1, nullptr);
    const Frame request = icmp_datagram({}, 8, 0, 1, pattern(9));
    near->inject(request);
    EXPECT_EQ(icmp_heading(near->take_one()), hex("00 00 00000001"));
    // The listener gets a copy of the request as it came, and the station still answers the ping
    // itself.
    EXPECT_EQ(frame_of(buf_queue_take(pings.queue)), request);

    for (int i = 0; i < 200; ++i)
        near->inject(ip_datagram({.protocol = EXPERIMENT}, {}));
    EXPECT_THAT(near->take(), IsEmpty());
    // The queue stops at 64 and the other 136 are dropped. An open listener also keeps the
    // "protocol unreachable" errors from being sent.
    EXPECT_EQ(buf_queue_len(experiments.queue), 64u);
    // Closing has to free the 64 datagrams still queued, as the comparison below shows.
    ip_raw_close(experiments);
    ip_raw_close(pings);
    EXPECT_EQ(resources(), before);
}

}  // namespace
}  // namespace zav::test
