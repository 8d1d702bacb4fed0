// Windows, retransmission and congestion control.
#include <random>

#include "tests/net/transport/tcp/fixture.h"

namespace zav::test {

// A timer runs for up to two ticks longer than it was asked to.
auto about(i64 ms)
{
    return testing::AllOf(testing::Ge(ms), testing::Le(ms + 3 * 55));
}

TEST_F(Tcp, SlowStartAndSmallSegments)
{
    run("tcp window 8192");
    accept();
    advance(10'000);  // after a pause, one segment
    EXPECT_THAT(write(2000), ElementsAre("A 1+512 1"));
    EXPECT_THAT(say("A 1 513"), ElementsAre("A 513+512 1", "A 1025+512 1"));
    EXPECT_THAT(say("A 1 1025"), IsEmpty());
    EXPECT_THAT(say("A 1 1537"), ElementsAre("AP 1537+464 1"));
    EXPECT_THAT(write(1), IsEmpty());
    EXPECT_THAT(write(2), IsEmpty());
    EXPECT_THAT(say("A 1 2001"), ElementsAre("AP 2001+3 1"));
    EXPECT_EQ(data_heard, stream(1, 2003));
    EXPECT_THAT(say("A 1 2005"), ElementsAre("A 2004 1"));
    EXPECT_EQ(sock_qlen(s, sock_direction::output), 3);
}

TEST_F(Tcp, RetransmissionBacksOff)
{
    run("tcp irtt 1000");
    call();
    heard();
    for (const i64 ms : {1000, 2000, 4000, 8000})
        EXPECT_THAT(ms_until_sent(), about(ms));
    run("tcp timertype Lin");
    EXPECT_THAT(ms_until_sent(), about(16'000));
    EXPECT_THAT(ms_until_sent(), about(6000));
    EXPECT_THAT(ms_until_sent(), about(7000));

    run("tcp timertype e");
    i64 before = 0;
    for (int kicks = 0; kicks < 100; ++kicks) {
        EXPECT_EQ(tcp_kick_remote(PEER_IP), 1U);
        EXPECT_GE(timer_read(conn()->rexmit), before);
        before = timer_read(conn()->rexmit);
    }
}

// An estimate of nothing, as a fast network gives, still doubles from the floor.
TEST_F(Tcp, RetransmissionBacksOffFromTheFloor)
{
    run("tcp irtt 0");
    call();
    heard();
    for (const i64 ms : {500, 1000, 2000, 4000})
        EXPECT_THAT(ms_until_sent(), about(ms));
}

TEST_F(Tcp, RoundTripIsMeasuredOnFirstCopiesOnly)
{
    run("tcp irtt 0");
    accept();
    write(1);
    EXPECT_THAT(ms_until_sent(), about(500));
    advance(300);
    say("A 1 2");
    EXPECT_EQ(conn()->rtt.srtt, 0);

    write(1);
    const i64 sent_at = pc_clock_ms();
    advance(400);
    const i64 rtt = pc_clock_ms() - sent_at;
    say("A 1 3");
    EXPECT_EQ(conn()->backoff, 0);
    EXPECT_THAT(run("tcp irtt"),
                EndsWith(txt_printf("192.0.2.2: srtt %d mdev %d\n", int(rtt + 4) / 8, int(rtt + 2) / 4)));

    ++peer.port;
    call();
    EXPECT_EQ(conn()->rtt.srtt, (rtt + 4) / 8);
}

TEST_F(Tcp, ThreeDuplicatesRetransmitOneSegment)
{
    accept();
    conn()->cwind = 4096;
    EXPECT_EQ(write(4096).size(), 8U);
    EXPECT_THAT(say("A 1 1"), IsEmpty());
    EXPECT_THAT(say("A 1 1"), IsEmpty());
    EXPECT_THAT(say("A 1 1"), ElementsAre("A 1+512 1"));
    EXPECT_EQ(conn()->cwind, 2048U + 3 * 512);
    EXPECT_THAT(say("A 1 1"), IsEmpty());
    EXPECT_EQ(conn()->cwind, 2048U + 4 * 512);
    say("A 1 4097");
    EXPECT_EQ(conn()->cwind, 2048U + 512 * 512 / 2048);
}

TEST_F(Tcp, AcknowledgementsStayAcceptableWhileRetransmitting)
{
    accept();
    conn()->cwind = 1024;
    EXPECT_EQ(write(1024).size(), 2U);
    ms_until_sent();
    EXPECT_THAT(say("A 1+5 1"), ElementsAre("A 1025 6"));
    // The peer in turn, having filled our window.
    EXPECT_THAT(say("A 2049 1025"), IsEmpty());
    EXPECT_EQ(conn()->sndcnt, 0U);
}

TEST_F(Tcp, ShutWindowIsProbed)
{
    accept();
    peer.window = 0;
    say("A 1 1");
    EXPECT_THAT(write(100), ElementsAre("A 1+1 1"));
    EXPECT_THAT(say("A 1+5 1"), ElementsAre("A 1 6"));
    ms_until_sent();
    EXPECT_EQ(last.size(), 21U);
    peer.window = 60;
    EXPECT_THAT(say("A 6 1"), ElementsAre("A 1+60 6"));
}

// The user timeout of RFC 9293 3.10.8 counts from the last byte that the peer took, and outlives the socket. The reset
// has the sequence number that a peer with a shut window takes: that of the byte with which it is probed.
TEST_F(Tcp, UserTimeoutResetsAPeerThatTakesNothingForThatLong)
{
    for (const bool closed : {false, true}) {
        peer.window = 10;
        accept();
        ASSERT_TRUE(sock_user_timeout_set(s, 10'000));
        EXPECT_THAT(write(100), ElementsAre("A 1+10 1"));
        peer.window = 0;
        EXPECT_THAT(say("A 1 11"), ElementsAre("A 11+1 1"));
        advance(9'900);
        peer.window = 10;
        EXPECT_THAT(say("A 1 11"), testing::Contains("A 11+10 1"));
        peer.window = 0;
        EXPECT_THAT(say("A 1 21"), ElementsAre("A 21+1 1"));
        if (closed)
            s.reset();
        advance(9'900);
        EXPECT_EQ(state(), closed ? "FIN wait 1" : "Established");
        heard();
        advance(400);
        EXPECT_THAT(heard(), testing::Contains("R 21"));
        EXPECT_EQ(state(), "gone");
        ++peer.port;
    }
}

TEST_F(Tcp, FullWindowRefusesDataUntilItIsRead)
{
    accept();
    EXPECT_THAT(say("A 1+1400 1"), ElementsAre("A 1 1401"));
    EXPECT_THAT(say("AF 1301+1400 1"), ElementsAre("A 1 2049"));
    EXPECT_EQ(window_offered(), 0);
    EXPECT_THAT(say("A 2049+1 1"), ElementsAre("A 1 2049"));
    EXPECT_THAT(say("A 2049 1"), IsEmpty());
    EXPECT_EQ(conn()->rxagain, 100U + 652 + 1);

    EXPECT_EQ(read(), stream(1, 2048));
    EXPECT_THAT(heard(), ElementsAre("A 1 2049"));
    EXPECT_EQ(window_offered(), 2048);
}

TEST_F(Tcp, ClosingThrowsUnreadDataAwayAndOpensTheWindow)
{
    accept();
    say("A 1+1024 1");
    say("A 1025+1024 1");
    sock_shutdown(s, sock_how::receiving);
    EXPECT_THAT(heard(), ElementsAre("A 1 2049"));
    say("A 2049+100 1");
    EXPECT_EQ(window_offered(), 2048);
    Packet data;
    EXPECT_EQ(sock_recv_buf(s, data), -1);
    EXPECT_EQ(sock_errno, SOCK_NOT_CONNECTED);
}

TEST_F(Tcp, EarlySegmentsWaitTheirTurn)
{
    accept();
    for (const char* words : {"AF 601+300 1", "A 301+400 1", "A 301+100 1"})
        EXPECT_THAT(say(words), ElementsAre("A 1 1"));
    EXPECT_THAT(read(), IsEmpty());
    EXPECT_THAT(say("A 1+300 1"), ElementsAre("A 1 902"));
    EXPECT_EQ(read(), stream(1, 900));
    EXPECT_EQ(state(), "Close wait");
}

TEST_F(Tcp, SenderCanQueueTwoSegmentsWhateverItsWindow)
{
    peer.options = hex("0204 05b4");
    accept();
    EXPECT_TRUE(sock_send_data(s, pattern(2 * 1460)));
    EXPECT_FALSE(sock_send_data(s, pattern(1)));
    EXPECT_EQ(sock_errno, SOCK_WOULD_BLOCK);
}

TEST_F(Tcp, CountsPassSixteenBits)
{
    run("tcp window 65535");
    peer.window = 65535;
    peer.options = hex("0204 05b4");
    accept();
    size_t segments = write(300'000).size();
    EXPECT_EQ(sock_qlen(s, sock_direction::output), 300'000);
    while (const size_t more = say("A 1 " + std::to_string(data_heard.size() + 1)).size())
        segments += more;
    EXPECT_EQ(segments, 300'000U / 1460 + 1);
    EXPECT_EQ(data_heard, stream(1, 300'000));
}

TEST_F(Tcp, SmallestSegmentSizeStillMovesData)
{
    run("tcp mss 1");
    accept();
    write(20);
    while (!say("A 1 " + std::to_string(data_heard.size() + 1)).empty()) {
    }
    EXPECT_EQ(data_heard, stream(1, 20));
}

TEST_F(Tcp, IcmpErrorsSlowDownButDoNotEnd)
{
    accept();
    conn()->cwind = 1600;
    const auto report = [&](u8 type, u8 code, u32 seq) {
        const Frame quoted = ip_datagram({.source = STATION_IP, .dest = PEER_IP, .protocol = IP_PROTO_TCP},
                                         be16(PORT) + be16(peer.port) + be32(station_iss + seq));
        link->inject(icmp_datagram({}, type, code, 0, quoted));
        return conn()->cwind;
    };
    EXPECT_EQ(report(ICMP_QUENCH, 0, 500), 1600U);
    EXPECT_EQ(report(ICMP_QUENCH, 0, 1), 800U);
    EXPECT_EQ(report(ICMP_QUENCH, 0, 1), 512U);
    report(ICMP_UNREACHABLE, ICMP_UNREACH_HOST, 1);
    EXPECT_EQ(state(), "Established");
    say("R 1");
    EXPECT_EQ(s->icmp_type, ICMP_UNREACHABLE);
    EXPECT_EQ(s->icmp_code, ICMP_UNREACH_HOST);
}

TEST_F(Tcp, EchoRidesOnTheAcknowledgement)
{
    run("start echo 4000");
    say("S 0");
    say("A 1 1");
    EXPECT_THAT(say("AP 1+5 1"), ElementsAre("AP 1+5 6"));
    EXPECT_EQ(data_heard, stream(1, 5));
    run("stop echo");
    EXPECT_THAT(say("AF 6 6"), ElementsAre("AF 6 7"));
    ++peer.port;
    EXPECT_THAT(say("S 0"), ElementsAre("RA 0 1"));
}

// Both ends are ours: what goes to the peer comes back as if from there, unless it is lost, repeated or held up.
TEST_F(Tcp, TwoEndsGetThroughABadPath)
{
    run("tcp irtt 500");
    run("tcp timertype linear");
    run("start echo");
    const std::string before = resources();
    const Frame sent = pattern(100'000);
    std::string echoed;
    s = sock_create(sock_family::internet, sock_kind::stream);
    const Handle<proc> reader = proc_create("reader", 256, [&] {
        ASSERT_TRUE(sock_connect(s, ipsock{PEER_IP, 7}));
        proc_create("writer", 256, [&] { sock_send_data(s, sent) && sock_shutdown(s, sock_how::sending); });
        for (Packet data; sock_recv_buf(s, data) > 0; proc_pause(100))
            echoed += buf_to_bytes(data);
    });

    std::minstd_rand dice;
    std::vector<Frame> path;
    size_t frames = 0;
    while ((reader || tcp_list.size() > 1) && frames < 10'000 && pc_clock_secs() < 3600) {
        for (const Frame& frame : link->take()) {
            const Frame turned = slice(frame, 0, 12) + slice(frame, 16, 4) + slice(frame, 12, 4) + slice(frame, 20);
            const auto fate = dice() % 10;
            path.insert(fate == 2 ? path.begin() : path.end(), fate == 0 ? 0 : fate == 1 ? 2 : 1, turned);
            ++frames;
        }
        for (const Frame& frame : std::exchange(path, {}))
            link->inject(frame);
        advance(55);
    }
    EXPECT_TRUE(echoed == as_text(sent)) << echoed.size() << " bytes in " << frames << " frames";
    EXPECT_LT(frames, 2000U);
    s.reset();
    EXPECT_EQ(resources(), before);
}

}  // namespace zav::test
