/*
 * Feeds hand-built ICMP and IP datagrams to a station through the near link and checks what it
 * sends back, counts, traces or prints. Tests inject a frame, let simulated time pass with
 * advance() where a delay matters, then compare frames or console text. take() and screen() hand
 * over what has gathered since they were last read, so the order of reads decides which step an
 * output is credited to. The ping tests also play the remote host, picking the request off the
 * link and turning it into a reply.
 */
#include "net/inet/icmp.h"

#include "console/session.h"
#include "tests/support/router.h"

namespace zav::test {
namespace {

class Icmp : public Router {
protected:
    // Offsets count from the start of a 20-byte IP header: the destination is at 16, the
    // identifier and sequence number at 24, the echo data at 28. The last two go back unchanged,
    // as an echo reply requires.
    void answer(const Frame& request)
    {
        near->inject(icmp_datagram({.source = get32(request, 16)}, 0, 0, get32(request, 24), slice(request, 28)));
    }

    Frame next_request()
    {
        // Time moves 1 ms at a time so that a request is picked up in the millisecond it leaves,
        // which keeps the callers' round trip times exact. If 2000 ms bring nothing, at(0) throws
        // and the test fails.
        std::vector<Frame> sent;
        for (int ms = 0; ms < 2000 && (sent = near->take()).empty(); ++ms)
            advance(1);
        return sent.at(0);
    }
};

TEST_F(Icmp, AnswersAnEchoFromTheAddressItWasSentTo)
{
    near->inject(icmp_datagram({.dest = FAR_STATION_IP, .tos = 16}, 8, 0, 0x12340007, pattern(63)));
    EXPECT_EQ(near->take_one(), icmp_datagram({FAR_STATION_IP, PEER_IP, 1, 255, 16, 0}, 0, 0, 0x12340007, pattern(63)));

    Frame damaged = icmp_datagram({}, 8, 0, 1, pattern(8));
    damaged.back() ^= 1;
    near->inject(damaged);
    // The checksum is right, 0xf7ff being the complement of 0x0800, but four bytes are less than
    // the 8-byte ICMP header. Together with the damaged echo this makes the two input errors
    // expected below.
    near->inject(ip_datagram({.protocol = 1}, hex("0800 f7ff")));
    near->inject(icmp_datagram({}, 13, 0, 1, pattern(12)));
    EXPECT_THAT(near->take(), IsEmpty());
    const std::string status = run("icmp status");
    EXPECT_THAT(status, StartsWith("( 1)icmpInMsgs                   4     (14)icmpOutMsgs                  0\n"
                                   "( 2)icmpInErrors                 2     (15)icmpOutErrors                0\n"));
    EXPECT_THAT(status, HasSubstr("( 9)icmpInEchoReps               0     (22)icmpOutEchoReps              1\n"
                                  "(10)icmpInTimestamps             1 "));
    EXPECT_THAT(status, EndsWith("(13)icmpInAddrMaskReps           0     (26)icmpOutAddrMaskReps          0\n"));
}

TEST_F(Icmp, ReportsAboutQueriesButNotAboutErrors)
{
    const ip_fields expiring = {.dest = FAR_PEER_IP, .protocol = 253, .ttl = 1};
    // Types 0, 8, 13 and 16 draw an error when their TTL runs out; 17 does not. The error types
    // must stay unanswered, or hosts could go on reporting each other's reports.
    for (const u8 type : Frame{0, 3, 4, 5, 8, 11, 12, 13, 16, 17}) {
        near->inject(icmp_datagram(expiring, type, 0, 0));
        EXPECT_EQ(near->take().size(), type == 0 || type == 8 || type == 13 || type == 16) << int{type};
    }
    // A datagram with less than 8 bytes of payload is quoted whole. The quote follows 28 bytes of
    // IP and ICMP header and still shows the TTL of 1 that was received.
    for (const size_t size : {0, 3}) {
        near->inject(ip_datagram(expiring, pattern(size)));
        EXPECT_EQ(slice(near->take_one(), 28), ip_datagram(expiring, pattern(size)));
    }
}

TEST_F(Icmp, SendsNoErrorWhereItMustNot)
{
    run("ifconfig if0 broadcast 192.0.2.255");
    run("ifconfig if1 netmask 0xffffff00");
    constexpr u32 nowhere = ip4(203, 0, 113, 9);
    // Silence is expected for broadcast and multicast destinations, for sources that name no
    // single host, and for fragments other than the first. The low 13 bits of the fragment field
    // count units of 8 bytes, so 185 means offset 1480.
    const ip_fields cases[] = {
        {.dest = ip4(192, 0, 2, 255), .ttl = 1},
        {.dest = ip4(198, 51, 100, 255), .ttl = 1},
        {.dest = ~0u, .ttl = 1},
        {.dest = ~0u},
        {.dest = ip4(224, 0, 0, 1), .ttl = 1},
        {.dest = ip4(224, 0, 0, 1)},
        {.source = 0, .dest = nowhere},
        {.source = ip4(224, 0, 0, 5), .dest = nowhere},
        {.source = ip4(192, 0, 2, 255), .dest = nowhere},
        {.source = ip4(198, 51, 100, 255), .dest = nowhere},
        {.source = ~0u, .dest = nowhere},
        {.dest = nowhere, .fragment = 0x2000 | 185},
        {.dest = nowhere, .fragment = 185},
        {.dest = FAR_PEER_IP, .ttl = 1, .fragment = 1},
    };
    for (ip_fields ip : cases) {
        ip.protocol = 253;
        near->inject(ip_datagram(ip, pattern(8)));
        EXPECT_THAT(near->take(), IsEmpty()) << addr_to_text(ip.source) << " " << addr_to_text(ip.dest);
    }
    EXPECT_THAT(far->take(), IsEmpty());
    // The same destination does draw host unreachable for a first fragment, which shows that the
    // silence above was not for want of a cause.
    near->inject(ip_datagram({.dest = nowhere, .protocol = 253, .fragment = 0x2000}, pattern(8)));
    EXPECT_EQ(icmp_heading(near->take_one()), hex("03 01 00000000"));
}

TEST_F(Icmp, TracesErrors)
{
    run("icmp trace on");
    const Frame quoted = udp_datagram({.source = STATION_IP, .dest = ip4(10, 0, 0, 9)}, 1, 2, {});
    near->inject(icmp_datagram({}, 11, 0, 0, quoted));
    near->inject(icmp_datagram({}, 3, 14, 0, quoted));
    near->inject(icmp_datagram({}, 4, 0, 0, quoted));
    // 19 bytes are one short of an IP header, so this message must not add a fourth line to the
    // trace.
    near->inject(icmp_datagram({}, 3, 1, 0, slice(quoted, 0, 19)));
    EXPECT_EQ(screen(), "ICMP from 192.0.2.2: dest 10.0.0.9 Time Exceeded Time-to-live\n"
                        "ICMP from 192.0.2.2: dest 10.0.0.9 Unreachable 14\n"
                        "ICMP from 192.0.2.2: dest 10.0.0.9 Source Quench 0\n");
}

TEST_F(Icmp, ASinglePingIsAnsweredOnTheConsole)
{
    const std::string before = resources();
    run("ping 192.0.2.2 3");
    const Frame request = near->take_one();
    EXPECT_EQ(icmp_heading(request), hex("08 00 ffff0000"));
    // The three bytes of fill asked for come after four other bytes of data that start at offset
    // 28.
    EXPECT_EQ(slice(request, 32), hex("555555"));
    advance(110);
    answer(request);
    EXPECT_THAT(screen(), HasSubstr("192.0.2.2: rtt 110\n"));
    run("icmp echo off");
    answer(request);
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(resources(), before);
}

TEST_F(Icmp, ARepeatedPingKeepsStatisticsUntilItIsClosed)
{
    const std::string before = resources();
    EXPECT_EQ(run("ping 192.0.2.2 56 1000"),
              "Resolving 192.0.2.2... Pinging 192.0.2.2 (192.0.2.2); data 56 interval 1000 ms:\n"
              "      sent      rcvd    %       rtt   avg rtt      mdev\n");
    // A 0 stands for a request left unanswered, so the table goes from 2 sent to 4 and ends at 3
    // of 4, or 75%. The average moves by an eighth and the deviation by a quarter: the last reply
    // gives (7 * 11 + 30 + 4) / 8 = 13 and (3 * 3 + 19 + 2) / 4 = 7, where 19 is 30 - 11.
    for (const i64 rtt : {10, 20, 0, 30}) {
        const Frame request = next_request();
        if (rtt == 0)
            continue;
        advance(rtt);
        answer(request);
        // Adding 0x10000 changes the identifier in the upper half and keeps the sequence number.
        // Such a reply belongs to another ping and must not raise the received count.
        near->inject(icmp_datagram({}, 0, 0, get32(request, 24) + 0x10000, slice(request, 28)));
    }
    EXPECT_EQ(screen(), "         1         1  100        10        10         0\n"
                        "         2         2  100        20        11         3\n"
                        "         4         3   75        30        13         7\n");
    run("close 1");
    EXPECT_EQ(session_current, session_console);
    EXPECT_EQ(resources(), before);
}

TEST_F(Icmp, ASweepPingsSuccessiveAddresses)
{
    run("ping 192.0.2.7 0 100 x");
    for (const u32 host : {7, 8, 9}) {
        const Frame request = next_request();
        EXPECT_EQ(get32(request, 16), ip4(192, 0, 2, host));
        EXPECT_EQ(icmp_heading(request), hex("08 00 ffff0000"));
    }
}

TEST_F(Icmp, UnsolicitedRepliesDoNotStallTheStation)
{
    run("ping 198.51.100.2 0 60000");  // the console's screen is no longer read
    const size_t before = mem_avail();
    // 3000 datagrams of 32 bytes make 96,000 bytes, nearly three times the growth allowed below,
    // so the test fails if they all pile up unread.
    for (int i = 0; i < 3000; ++i)
        near->inject(icmp_datagram({}, 0, 0, 0xFFFF0000, pattern(4)));
    near->inject(icmp_datagram({}, 8, 0, 1));
    EXPECT_EQ(icmp_heading(near->take_one()), hex("00 00 00000001"));
    EXPECT_LT(before - mem_avail(), 32u * 1024);
}

}  // namespace
}  // namespace zav::test
