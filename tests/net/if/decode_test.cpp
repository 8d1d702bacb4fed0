// The decoders' lines for frames made by hand, and their behaviour on frames that are cut short or nested deeply.
#include "net/if/trace.h"
#include "platform/clock.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

// One frame, the link type to decode it as, and the exact text that the trace must give for it,
// without the heading.
struct sample {
    link_type type;
    Frame frame;
    std::string lines;
};

// Builds an AX.25 address: the name is padded or cut to six characters, each shifted left by one
// bit, and the last byte carries the SSID in bits 1 to 4. Its lowest bit marks the end of the
// address field, so 0x61 closes one and the default 0x60 does not.
Frame call(std::string name, u8 last_byte = 0x60)
{
    name.resize(6, ' ');
    Frame address;
    for (const char c : name)
        address.push_back(static_cast<u8>(c << 1));
    return address + Frame{last_byte};
}

// The name must not be longer than the size, because the difference is unsigned and would wrap to
// a huge count.
Frame padded(std::string_view name, size_t size)
{
    return text(name) + Frame(size - name.size());
}

// Flips the lowest bit of one byte, which puts a checksum over it out by exactly 1 where that byte
// is the low half of its 16-bit word. The samples spoil odd offsets for this reason, hence the (1)
// in their lines.
Frame spoiled(Frame frame, size_t at)
{
    frame.at(at) ^= 1;
    return frame;
}

// Fits only a datagram from the peer to the station with a plain 20-byte header; a sample with
// options must spell out its line.
std::string ip_line(size_t length, const std::string& rest)
{
    return "IP: len " + std::to_string(length) + " 192.0.2.2->192.0.2.1 ihl 20 ttl 64 " + rest + "\n";
}

// The top bit of the last byte tells the two apart: it is set on the destination in a command and
// on the source in a response. The source's 0x63 holds SSID 1 and the end mark, so it prints as
// K1ABC-1.
const Frame COMMAND = call("N0CALL", 0xE0) + call("K1ABC", 0x63);
const Frame RESPONSE = call("N0CALL", 0x60) + call("K1ABC", 0xE3);
const std::string AX25 = "AX25: K1ABC-1->N0CALL";
// Shared by many samples as the innermost datagram: 20 bytes of IP header, 8 of UDP header and 5
// of data make the 33 and 13 in the lines below.
const Frame UDP = udp_datagram({}, 1024, 7, text("hello"));
const std::string UDP_LINES = ip_line(33, "prot UDP") + "UDP: len 13 1024->7 Data 5\n";

std::vector<sample> ethernet_samples()
{
    // The length shown is that of the whole frame, so the 14 bytes of Ethernet header are added to
    // the payload.
    const auto on_ether = [](u16 type, const Frame& payload, const std::string& lines) {
        return sample{
            link_type::ethernet, ether_frame(BROADCAST_MAC, PEER_MAC, type, payload),
            "Ether: len " + std::to_string(payload.size() + 14) + " 02:00:00:00:00:02->ff:ff:ff:ff:ff:ff" + lines};
    };
    // The 13 zeros after the first datagram pad it to 46 bytes, the least that Ethernet carries,
    // and must not be reported as data. The ARP samples vary the address lengths: with 2 and 4 the
    // message takes 8 + 2 * (2 + 4) = 20 bytes. The last claims hardware addresses of 255 bytes in
    // a message of 8, so it must be called bad before any address is read.
    return {
        on_ether(0x0800, UDP + Frame(13), " type IP\n" + UDP_LINES),
        on_ether(0x86DD, pattern(40), " type 0x86dd\n"),
        on_ether(
            0x0806, arp_message(1, PEER_MAC, PEER_IP, Frame(6), STATION_IP),
            " type ARP\nARP: len 28 hwtype 10 Mb Ethernet prot IP op REQUEST\n"
            "sender IPaddr 192.0.2.2 hwaddr 02:00:00:00:00:02\ntarget IPaddr 192.0.2.1 hwaddr 00:00:00:00:00:00\n"),
        on_ether(0x8035, hex("0020 1234 02 04 0009 aabb 00000001 ccdd 00000002"),
                 " type REVARP\nARP: len 20 hwtype 32 hwlen 2 prot 0x1234 prlen 4 op 9\n"
                 "sender hwaddr aa:bb\ntarget hwaddr cc:dd\n"),
        on_ether(0x0806, hex("0001 0800 01 04 0004 aa 00000001 bb 00000002"),
                 " type ARP\nARP: len 18 hwtype 10 Mb Ethernet hwlen 1 prot IP op REVERSE REPLY\n"
                 "sender IPaddr 0.0.0.1 hwaddr aa\ntarget IPaddr 0.0.0.2 hwaddr bb\n"),
        on_ether(0x0806, hex("0001 0800 ff 04 0001"), " type ARP\nARP: len 8 bad packet\n"),
    };
}

std::vector<sample> internet_samples()
{
    using enum link_type;
    // With returns set, the message carries the first 28 bytes of UDP, its IP header and its UDP
    // header. The decoder still reports the full lengths, which it takes from those headers, and
    // must not report a checksum error for the data that was cut off.
    const auto icmp = [](u8 type, u8 code, u32 rest, const std::string& line, bool returns = false) {
        const Frame datagram = icmp_datagram({}, type, code, rest, returns ? slice(UDP, 0, 28) : Frame());
        return sample{ip, datagram,
                      ip_line(datagram.size(), "prot ICMP") + "ICMP: type " + line +
                          (returns ? "\nReturned " + UDP_LINES : "\n")};
    };
    // One entry takes 20 bytes, so the response below has 4 + 5 * 20 = 104 bytes of data. The
    // entry with family 0 is counted among the five but not listed.
    const auto rip_entry = [](u16 family, u32 net, u32 metric) {
        return be16(family) + be16(0) + be32(ip4(44, net, 0, 0)) + Frame(8) + be32(metric);
    };
    // The data offset of 6 makes a 24-byte header, whose last four bytes are the MSS option: 05b4
    // is 1460.
    const Frame syn = tcp_datagram({}, hex("0400 0017 0000abcd 00000000 6002 0800 0000 0000 020405b4"));
    // A header of 60 bytes and one user entry of 24. The receive time 90060 is a day, an hour and
    // a minute, and prints as 01:01; the idle time of 3720 s prints as 01:02. The escape character
    // after the host name must come out as a dot.
    const Frame rwho = hex("02 03 0000") + be32(1'000'000) + be32(90'060) + padded("vax\x1B", 32) + be32(1) + be32(20) +
                       be32(300) + be32(2'000'000) + padded("ttyp0", 8) + text("operator") + be32(3'000'000) +
                       be32(3720);
    // Fragment offsets count in units of 8, so 3 prints as 24, and a later fragment gets no
    // protocol line because its data does not begin with a header. 0xE000 sets all three flag
    // bits. The first fragment has a UDP length of 1024 and only 8 bytes at hand, so its checksum
    // cannot be checked and draws no complaint. A UDP checksum of zero means that none was sent.
    // One option byte makes the IP header 24 bytes long, since headers grow in steps of 4.
    return {
        {slip, UDP, UDP_LINES},
        {ip, hex("44 00"), "IP: bad header\n"},
        {ip, spoiled(UDP, 5), ip_line(33, "CHECKSUM ERROR (1) prot UDP") + "UDP: len 13 1024->7 Data 5\n"},
        {ip, spoiled(UDP, 29), ip_line(33, "prot UDP") + "UDP: len 13 1024->7 Data 5 CHECKSUM ERROR (1)\n"},
        {ip, ip_datagram({.protocol = 17}, hex("0001 0002 0008 0000")), ip_line(28, "prot UDP") + "UDP: len 8 1->2\n"},
        {ip, ip_datagram({.protocol = 17, .tos = 16, .id = 7, .fragment = 0xE000}, hex("0001 0002 0400 1234")),
         ip_line(28, "tos 16 id 7 offs 0 CE DF MF prot UDP") + "UDP: len 1024 1->2 Data 1016\n"},
        {ip, ip_datagram({.protocol = 17, .id = 7, .fragment = 3}, pattern(8)), ip_line(28, "id 7 offs 24")},
        {ip, ip_datagram({.protocol = 89, .options = hex("01")}, pattern(8)),
         "IP: len 32 192.0.2.2->192.0.2.1 ihl 24 ttl 64 prot 89\n"},
        {ip, ip_datagram({.protocol = 94}, UDP), ip_line(53, "prot IP") + UDP_LINES},
        {ip, ip_datagram({.protocol = 93}, COMMAND + hex("3f 0000")), ip_line(37, "prot AX25") + AX25 + " SABM(P)\n"},
        icmp(8, 0, 0x00050006, "Echo Request id 5 seq 6"),
        icmp(17, 0, 0, "17"),
        icmp(3, 13, 0, "Unreachable code Administratively Prohibited", true),
        icmp(4, 0, 0, "Source Quench", true),
        icmp(5, 2, PEER_IP, "Redirect code TOS & Network new gateway 192.0.2.2", true),
        icmp(5, 3, PEER_IP, "Redirect code 3 new gateway 192.0.2.2", true),
        icmp(11, 1, 0, "Time Exceeded code Fragment reassembly", true),
        icmp(12, 0, 0x14000000, "Parameter Problem pointer 20", true),
        {ip, spoiled(icmp_datagram({}, 0, 0, 1), 27),
         ip_line(28, "prot ICMP") + "ICMP: type Echo Reply id 0 seq 0 CHECKSUM ERROR (1)\n"},
        {ip, syn, ip_line(44, "prot TCP") + "TCP: 1024->23 Seq xabcd SYN Wnd 2048 MSS 1460\n"},
        {ip, spoiled(syn, 27),
         ip_line(44, "prot TCP") + "TCP: 1024->23 Seq xabcc SYN Wnd 2048 MSS 1460 CHECKSUM ERROR (1)\n"},
        {ip, tcp_datagram({}, hex("0400 0017 fffffffe 00000010 507d 0001 0000 001f 616263")),
         ip_line(43, "prot TCP") + "TCP: 1024->23 Seq xfffffffe Ack x10 CE URG ACK PSH RST FIN Wnd 1 UP x1f Data 3\n"},
        {ip,
         udp_datagram({}, 520, 520,
                      hex("02 01 0000") + rip_entry(2, 1, 1) + rip_entry(0, 9, 9) + rip_entry(2, 2, 16) +
                          rip_entry(2, 3, 3) + rip_entry(2, 4, 4)),
         ip_line(132, "prot UDP") + "UDP: len 112 520->520 Data 104\nRIP: RESPONSE vers 1 entries 5:\n" +
             "44.1.0.0        1   44.2.0.0        16  44.3.0.0        3   \n44.4.0.0        4   \n"},
        {ip, udp_datagram({}, 513, 513, rwho),
         ip_line(112, "prot UDP") + "UDP: len 92 513->513 Data 84\nRWHO: version 2  type 3  send " +
             pc_time_text(1'000'000) + "  1:recv 01:01\n      host vax.  loadvg 1 20 300  boot " +
             pc_time_text(2'000'000) + "\n      operator    ttyp0         01:02    " + pc_time_text(3'000'000) + "\n"},
        {ip, udp_datagram({}, 513, 513, pattern(59)),
         ip_line(87, "prot UDP") + "UDP: len 67 513->513 Data 59\nRWHO: bad data\n"},
    };
}

std::vector<sample> radio_samples()
{
    using enum link_type;
    // Puts a transport header behind an AX.25 UI frame and a NET/ROM network header with a ttl of
    // 7, so each sample gives only the part that differs.
    const auto netrom = [](const Frame& transport, const std::string& lines) {
        return sample{ax25, COMMAND + hex("03 cf") + call("NODE1") + call("NODE2") + hex("07") + transport,
                      AX25 + " UI pid=NET/ROM\nNET/ROM: NODE1->NODE2 ttl 7\n" + lines};
    };
    // The control bytes are bit fields: 74 holds NR 3, the poll bit and NS 2, and b9 is a REJ with
    // NR 5. In the FRMR, a6 gives Vr 5 and Vs 3, and 0d sets three of the reasons. Only a first
    // segment names its inner protocol, so the later one ends after its count. KISS times are in
    // units of 10 ms, so 1e is 300 ms, and a persistence of 3f means 64 of 256. In the NET/ROM
    // transport byte the low four bits are the type, so 25 is an info with MORE.
    return {
        {ax25, call("CQ") + call("K1ABC") + call("RELAY", 0xE0) + call("WIDE", 0x65) + hex("13 f0") + text("hi"),
         "AX25: K1ABC->CQ v RELAY* WIDE-2 UI(P/F) pid=Text\n"},
        {ax25, call("A\x1B[2J") + call("B\n", 0x61), "AX25: B.->A.[2J\n"},
        {ax25, call("CQ"), "AX25:  bad header!\n"},
        {ax25, COMMAND + hex("74 cc") + UDP, AX25 + " I(P) NR=3 NS=2 pid=IP\n" + UDP_LINES},
        {ax25, COMMAND + hex("00 08 82 cc") + slice(UDP, 0, 30),
         AX25 + " I NR=0 NS=0 First seg; remain 2 pid=IP\n" + UDP_LINES},
        {ax25, COMMAND + hex("02 08 01 cc"), AX25 + " I NR=0 NS=1 remain 1\n"},
        {ax25, COMMAND + hex("03 77"), AX25 + " UI pid=0x77\n"},
        {ax25, RESPONSE + hex("b9"), AX25 + " REJ(F) NR=5\n"},
        {ax25, RESPONSE + hex("e3"), AX25 + " [invalid]\n"},
        {ax25, RESPONSE + hex("87 43 a6 0d"),
         AX25 + " FRMR: DISC Vr = 5 Vs = 3 Invalid control field Too-long I-field Invalid seq number\n"},
        {ax25, COMMAND + hex("03 cd") + arp_message(2, call("K1ABC"), PEER_IP, call("N0CALL"), STATION_IP),
         AX25 + " UI pid=ARP\nARP: len 30 hwtype AX.25 prot IP op REPLY\n"
                "sender IPaddr 192.0.2.2 hwaddr K1ABC\ntarget IPaddr 192.0.2.1 hwaddr N0CALL\n"},
        {kiss, hex("90") + RESPONSE + hex("73"), "KISS: Port 9 Data\n" + AX25 + " UA(F)\n"},
        {kiss, hex("21 1e"), "KISS: Port 2 TX Delay: 300 ms\n"},
        {kiss, hex("02 3f"), "KISS: Port 0 Persistence: 64/256\n"},
        {kiss, hex("03 0a"), "KISS: Port 0 Slot time: 100 ms\n"},
        {kiss, hex("04 ff"), "KISS: Port 0 TX Tail time: 2550 ms\n"},
        {kiss, hex("05 00"), "KISS: Port 0 Duplex: Half\n"},
        {kiss, hex("06 07"), "KISS: Port 0 Hardware 7\n"},
        {kiss, hex("fe 01"), "KISS: Port 15 code 254 arg 1\n"},
        {kiss, hex("ff"), "KISS: RETURN\n"},
        {ax25, COMMAND + hex("03 cf ff") + text("HILL  ") + call("NODE1") + text("VALLEY") + call("NODE2") + hex("c0"),
         AX25 + " UI pid=NET/ROM\nNET/ROM Routing: HILL  \n               NODE1  VALLEY           NODE2    192\n"},
        netrom(hex("0c 0c 00 00 00") + UDP, UDP_LINES),
        netrom(hex("0c 1f 00 00 00"), "         protocol family c, proto 1f\n"),
        netrom(hex("01 02 00 00 01 04") + call("USER") + call("NODE1"),
               "         conn rqst: ckt 1/2 wnd 4 USER@NODE1\n"),
        netrom(hex("01 02 03 04 82 05"), "         conn ack: ur ckt 1/2 my ckt 3/4 wnd 5 CHOKE\n"),
        netrom(hex("01 02 00 00 03"), "         disc: ckt 1/2\n"),
        netrom(hex("01 02 00 00 04"), "         disc ack: ckt 1/2\n"),
        netrom(hex("01 02 03 04 25"), "         info: ckt 1/2 txseq 3 rxseq 4 MORE\n"),
        netrom(hex("01 02 03 04 46"), "         info ack: ckt 1/2 txseq 3 rxseq 4 NAK\n"),
        netrom(hex("01 02 03 04 0e"), "         unknown transport type 14\n"),
    };
}

// Holds a link to trace on and all the samples in one list, so that the tests for short and
// damaged frames run over every header that the first one describes.
class Decoders : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        // The link can be made only when the scenario is up, which is why the member is optional
        // and filled here rather than by the constructor.
        link.emplace();
        link->ifp->trace_flags = TRACE_SENT;
        for (const std::vector<sample>& group : {ethernet_samples(), internet_samples(), radio_samples()})
            samples.insert(samples.end(), group.begin(), group.end());
    }

    // The trace without its heading. The frame goes in two buffers, so that headers straddle them.
    std::string decoded(link_type type, const Frame& frame)
    {
        // A frame of one byte has an empty first half, so the decoders also meet an empty buffer
        // at the head of a chain.
        Packet packet = buf_from_bytes(slice(frame, 0, frame.size() / 2));
        buf_append_chain(packet, buf_from_bytes(slice(frame, frame.size() / 2)));
        // A fresh file for each frame, so that the text read back is that of this call alone.
        link->ifp->trace_file = File::temporary();
        File& file = link->ifp->trace_file;
        trace_dump(link->ifp, TRACE_SENT, type, packet);
        // Tracing only looks: the packet must hold the same bytes afterwards, however many headers
        // the decoders went through.
        EXPECT_EQ(frame_of(packet), frame);
        Frame all(file.size());
        file.seek(0);
        file.read(all);
        const std::string_view trace = as_text(all);
        // The search starts at 1 to pass over a newline that opens the trace, and so finds the end
        // of the heading. Were there no such newline, npos + 1 would wrap to 0 and the whole trace
        // would be returned.
        return std::string(trace.substr(trace.find('\n', 1) + 1));
    }

    std::optional<Link> link;
    std::vector<sample> samples;
};

TEST_F(Decoders, DescribeEveryHeader)
{
    for (const sample& s : samples)
        EXPECT_EQ(decoded(s.type, s.frame), s.lines);
}

TEST_F(Decoders, StopWhereAFrameEnds)
{
    for (const sample& s : samples) {
        // Every length from nothing to one byte short. The text may stop early, but never in the
        // middle of a line, or the next trace would run on from it.
        for (size_t length = 0; length < s.frame.size(); ++length) {
            const std::string lines = decoded(s.type, slice(s.frame, 0, length));
            EXPECT_TRUE(lines.empty() || lines.ends_with('\n')) << lines;
        }
    }
    // With 27 bytes, the UDP header is one byte short. The IP line still shows 33, the length that
    // the header claims, and the UDP line stops after its name.
    EXPECT_EQ(decoded(link_type::ip, slice(UDP, 0, 27)), ip_line(33, "prot UDP") + "UDP:\n");
}

TEST_F(Decoders, PrintOnlyPlainTextWhateverTheBytes)
{
    for (const sample& s : samples) {
        for (size_t at = 0; at < s.frame.size(); ++at) {
            // Every byte of every sample is replaced in turn, so lengths, types and counts take on
            // false values as well as names. The three values are the lowest, the highest, and one
            // that a callsign's shift turns into a control character.
            for (const u8 byte : hex("00 36 ff")) {  // 0x36 is ESC in a callsign
                Frame frame = s.frame;
                frame[at] = byte;
                const std::string lines = decoded(s.type, frame);
                // The parameter is unsigned, so bytes from 0x80 up count as large values and fail
                // the upper bound. The assertion stops at the first bad trace, as one fault could
                // otherwise repeat for thousands of frames.
                ASSERT_TRUE(std::ranges::all_of(lines, [](u8 c) { return c == '\n' || (c >= ' ' && c <= '~'); }))
                    << lines;
            }
        }
    }
}

TEST_F(Decoders, FollowNestingToAnyDepth)
{
    Frame frame = UDP;
    // Each round adds 84 bytes: 36 for an IP and an AX.25 header, then 48 for an IP header around
    // an ICMP error. Starting from 33, the loop ends after 714 rounds at 60,009 bytes, still
    // within the 65,535 that an IP length can state.
    while (frame.size() < 60'000) {
        // The two wrappings alternate so that the depth runs through AX.25, IP in IP and the
        // datagram returned in an ICMP error, and not through one kind of nesting alone.
        frame = ip_datagram({.protocol = 93}, COMMAND + hex("03 cc") + frame);
        frame = ip_datagram({.protocol = 94}, icmp_datagram({}, 3, 0, 0, frame));
    }
    // The innermost datagram must still be described in full, so a decoder may neither give up at
    // some depth nor use up the stack on the way.
    EXPECT_THAT(decoded(link_type::ip, frame), EndsWith(UDP_LINES));
}

}  // namespace
}  // namespace zav::test
