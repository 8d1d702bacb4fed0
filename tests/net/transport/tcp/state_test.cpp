// Opening, closing and resetting.
#include "net/if/input.h"
#include "net/transport/tcp/internal.h"
#include "platform/clock.h"
#include "tests/net/transport/tcp/fixture.h"

namespace zav::test {

TEST_F(Tcp, ActiveOpenAndClose)
{
    const std::string before = resources();
    run("tcp trace on");
    call();
    // The five bytes are written before the connection stands. They wait in the queue and leave
    // with the acknowledgement of the peer's SYN.
    EXPECT_THAT(write(5), ElementsAre("S 0"));
    // 60 is a header of six 32-bit words, 02 the SYN flag and 0800 a window of 2048. The option
    // after it offers a segment size of 512.
    EXPECT_EQ(slice(last, 12, 4) + slice(last, 20), hex("60 02 0800  02 04 0200"));
    EXPECT_THAT(say("SA 0 1"), ElementsAre("AP 1+5 1"));
    EXPECT_THAT(screen(), testing::MatchesRegex("TCB .*0008 Closed -> SYN sent\nTCB .*0008 SYN sent -> Established\n"));

    EXPECT_THAT(shut(), ElementsAre("AF 6 1"));
    EXPECT_FALSE(sock_send_data(s, text("late")));
    EXPECT_THAT(say("A 1 7"), IsEmpty());
    EXPECT_EQ(state(), "FIN wait 2");
    // The bytes are 1 to 3 and the FIN takes 4, so 5 is acknowledged.
    EXPECT_THAT(say("AF 1+3 7"), ElementsAre("A 7 5"));
    EXPECT_EQ(conn()->resent, 0U);

    // A FIN that comes again is acknowledged again, and the reader may be as slow as it likes.
    advance(29'000);
    EXPECT_THAT(say("AF 1+3 7"), ElementsAre("A 7 5"));
    EXPECT_EQ(state(), "Time wait");
    // 30.2 seconds have now passed since the first FIN. The repeated one must not start the wait
    // again, or the block would still be here.
    advance(1'200);
    EXPECT_EQ(state(), "gone");
    EXPECT_STREQ(sock_reason_text(s), "Normal");
    // The block is gone, but the socket still holds the bytes that nobody had read.
    EXPECT_EQ(read(), stream(1, 3));
    s.reset();
    EXPECT_EQ(resources(), before);
}

TEST_F(Tcp, PassiveOpenAndClose)
{
    accept();
    EXPECT_EQ(sock_local_ip(s), (ipsock{STATION_IP, PORT}));
    EXPECT_EQ(sock_peer_ip(s), (ipsock{PEER_IP, peer.port}));
    EXPECT_THAT(say("AF 1 1"), ElementsAre("A 1 2"));
    // A connection whose peer has finished sending still counts as established.
    EXPECT_EQ(tcp_mib[tcpCurrEstab].value, 1U);
    Packet data;
    EXPECT_EQ(sock_recv_buf(s, data), 0);
    // The end of the stream is no one-time event: each further read reports it again.
    EXPECT_EQ(sock_recv_buf(s, data), 0);

    EXPECT_THAT(write(4), ElementsAre("AP 1+4 2"));
    s.reset();
    // Our bytes were 1 to 4, so the FIN is number 5, and an acknowledgement of 6 ends the
    // connection.
    EXPECT_THAT(say("A 2 5"), ElementsAre("AF 5 2"));
    EXPECT_EQ(state(), "Last ACK");
    EXPECT_THAT(say("A 2 6"), IsEmpty());
    EXPECT_EQ(state(), "gone");
    EXPECT_EQ(tcp_mib[tcpPassiveOpens].value, 1U);
    // Both counters are unsigned, so a sum of 0 shows that each is 0.
    EXPECT_EQ(tcp_mib[tcpCurrEstab].value + tcp_mib[tcpEstabResets].value, 0U);
}

TEST_F(Tcp, BothEndsOpenAndCloseAtOnce)
{
    call();
    heard();
    EXPECT_THAT(say("S 0"), ElementsAre("A 1 1"));
    EXPECT_EQ(state(), "SYN received");
    EXPECT_THAT(say("A 9000 1"), ElementsAre("A 1 1"));  // from outside the window, it proves nothing
    EXPECT_EQ(state(), "SYN received");
    // Linux answers our SYN with its own again. Another SYN from us would draw another, for ever.
    EXPECT_THAT(say("SA 0 1"), ElementsAre("A 1 1"));
    EXPECT_EQ(state(), "Established");
    EXPECT_THAT(shut(), ElementsAre("AF 1 1"));
    // The peer's FIN acknowledges 1, which does not cover ours. That makes it Closing and not Time
    // wait, until 2 is acknowledged.
    EXPECT_THAT(say("AF 1 1"), ElementsAre("A 2 2"));
    EXPECT_EQ(state(), "Closing");
    say("A 2 2");
    EXPECT_EQ(state(), "Time wait");
}

// Only the two ends and a secret give the start, and the clock moves it on for each new connection between them.
TEST_F(Tcp, InitialSequenceNumbersCannotBeGuessed)
{
    listen();
    std::vector<u32> starts;
    for (int caller = 0; caller < 3; ++caller, ++peer.port) {
        say("S 0");
        starts.push_back(station_iss);
    }
    EXPECT_NE(starts[0], starts[1]);
    // A constant step from one port to the next would let one start be worked out from two others.
    EXPECT_NE(starts[1] - starts[0], starts[2] - starts[1]);

    const ipsock local{STATION_IP, PORT};
    const ipsock remote{PEER_IP, peer.port};
    const i64 then = pc_clock_us();
    const u32 first = tcp_iss_for(local, remote);
    advance(1000);
    // The number grows by one every 4 microseconds, so by 250,000 in this second. Each reading is
    // divided before the subtraction: from 3 to 8 that gives 2, where dividing the difference
    // would give 1.
    EXPECT_EQ(tcp_iss_for(local, remote) - first, static_cast<u32>(pc_clock_us() / 4 - then / 4));
    EXPECT_THAT(say("S 0"), ElementsAre("SA 0 1"));
    // This holds because the test clock stands still between the answer and this call.
    EXPECT_EQ(station_iss, tcp_iss_for(local, remote));
}

TEST_F(Tcp, SegmentsForNoConnectionAreReset)
{
    EXPECT_THAT(say("S 0"), ElementsAre("RA 0 1"));
    listen();
    EXPECT_THAT(say("P 7+10"), ElementsAre("RA 0 7"));
    // A segment with an acknowledgement gets a reset that takes its sequence number from there, so
    // the sender can see that it fits. Resets themselves, below, get no answer.
    EXPECT_THAT(say("A 7 99"), ElementsAre("R 99"));
    EXPECT_THAT(say("SA 0 99"), ElementsAre("R 99"));
    EXPECT_THAT(say("SR 0"), IsEmpty());
    EXPECT_THAT(say("RA 7 99"), IsEmpty());
    EXPECT_EQ(tcp_list.size(), 1U);
    EXPECT_EQ(tcp_mib[tcpOutRsts].value, 4U);
}

TEST_F(Tcp, DamagedSegmentsAreDropped)
{
    listen();
    Frame bad_checksum = segment("S 0");
    ++bad_checksum.back();
    link->inject(bad_checksum);
    EXPECT_EQ(tcp_mib[tcpInErrs].value, 1U);
    // The second header claims 60 bytes where 24 are present, and the third stops after 18 of the
    // 20 that every header has.
    for (const char* header :
         {"1388 0fa0 00000000 00000000 4002 1000 0000 0000",  // claims 16 bytes
          "1388 0fa0 00000000 00000000 f002 1000 0000 0000 0101 0101", "1388 0fa0 00000000 00000000 5002 1000 0000"})
        link->inject(tcp_datagram({}, hex(header)));
    EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(Tcp, SegmentSizeComesFromOptionAndMtu)
{
    listen();
    // Without a usable option the size is 512, and the MTU less 40 bytes of headers caps it: 1500
    // gives 1460 and 256 gives 216. At 40 or below nothing would be left, so 1 is the least.
    // Options after an end mark do not count, and one that claims length 0 must not stop the scan.
    const struct {
        const char* options;
        u16 mtu;
        u32 mss;
    } cases[] = {
        {"", 1500, 512},
        {"01 0303 07  0204 0064", 1500, 100},
        {"0204 ffff", 1500, 1460},
        {"0203 64 00", 1500, 512},
        {"00 000000  0204 0064", 1500, 512},
        {"0800 0204 0064 08ff", 1500, 100},
        {"0101 0204", 1500, 512},
        {"", 256, 216},
        {"", 40, 1},
        {"", 28, 1},
    };
    for (const auto& row : cases) {
        // A new port gives each row a new connection; a SYN from the old one would only repeat the
        // last.
        ++peer.port;
        peer.options = hex(row.options);
        link->ifp->mtu = row.mtu;
        link->inject(segment("S 0"));
        EXPECT_EQ(conn()->mss, row.mss) << row.options << " with MTU " << row.mtu;
    }
}

TEST_F(Tcp, CallIsRefusedOnlyByAResetThatFits)
{
    // sock_connect blocks this process, so another has to hear our SYN. That also sets
    // `station_iss`, from which the timer's segments take their acknowledgements.
    proc_create("peer", 256, [this] {
        while (heard().empty())
            proc_pause(100);
    });
    s = sock_create(sock_family::internet, sock_kind::stream);
    sock_bind(s, ipsock{0, PORT});
    timer refusal([this] {
        // The first reset acknowledges nothing and the second something we never sent, so both are
        // ignored. The SYN-ACK with a wrong acknowledgement draws the one `R 0`, and only the last
        // reset ends the call.
        for (const char* words : {"R 0", "RA 0 2", "SA 0 0", "RA 0 1"})
            netin_post(link->ifp, link_type::ip, buf_from_bytes(segment(words)));
    });
    timer_start(refusal, 1000);
    EXPECT_FALSE(sock_connect(s, ipsock{PEER_IP, peer.port}));
    EXPECT_EQ(sock_errno, SOCK_REFUSED);
    EXPECT_EQ(tcp_mib[tcpInSegs].value, 4U);
    EXPECT_THAT(heard(), ElementsAre("R 0"));
    EXPECT_STREQ(sock_reason_text(s), "Reset/Refused");
    EXPECT_FALSE(sock_peername(s));
}

TEST_F(Tcp, ResetsCountOnlyInsideTheWindow)
{
    accept();
    EXPECT_THAT(say("R 0"), IsEmpty());
    // The window is 2048 bytes from 1, so 0 and 2049 are the nearest numbers outside it and 2048
    // is the last one inside.
    EXPECT_THAT(say("R 2049"), IsEmpty());
    EXPECT_THAT(say("SA 1 1"), ElementsAre("R 1"));
    peer.ip.tos = 0x20;
    EXPECT_THAT(say("A 1+5 1"), ElementsAre("R 1"));
    EXPECT_EQ(state(), "Established");
    EXPECT_THAT(say("R 2048"), IsEmpty());
    EXPECT_STREQ(sock_reason_text(s), "Reset/Refused");
    EXPECT_EQ(tcp_mib[tcpEstabResets].value, 1U);
}

TEST_F(Tcp, SynIsAnsweredAgainAndAlsoWithData)
{
    listen();
    // Only the SYN is acknowledged, so the ten bytes have to come again, as they do in the last
    // line.
    EXPECT_THAT(say("S 0+10"), ElementsAre("SA 0 1"));
    EXPECT_THAT(say("S 0"), ElementsAre("SA 0 1"));
    // Acknowledging what was never sent gets a reset, but the half-open connection survives it.
    EXPECT_THAT(say("A 1 5"), ElementsAre("R 5"));
    EXPECT_THAT(say("A 1+10 1"), ElementsAre("A 1 11"));
}

TEST_F(Tcp, GreetingRidesOnTheSynIfAllowed)
{
    listen();
    proc_create("greeter", 256, [this] {
        while (const Socket client = sock_accept(listener))
            sock_put_string(client, "hello\n");
    });
    // The greeter has to be waiting in sock_accept before the first SYN comes.
    settle();
    EXPECT_THAT(say("S 0"), ElementsAre("SA 0 1"));
    EXPECT_THAT(say("A 1 1"), ElementsAre("AP 1+6 1"));

    run("tcp syndata on");
    ++peer.port;
    EXPECT_THAT(say("S 0"), ElementsAre("SAP 0+6 1"));
    // The SYN is 0 and the six bytes are 1 to 6, so 7 acknowledges both and empties the send
    // queue.
    EXPECT_THAT(say("A 1 7"), IsEmpty());
    EXPECT_EQ(conn()->sndcnt, 0U);
}

TEST_F(Tcp, ListenerTakesAnotherCallerAfterAReset)
{
    // Without `server`, the listening socket itself becomes the connection, and sock_accept
    // returns that same socket. After a reset it has to go back to listening, with nothing left
    // over from the first caller.
    listen(false);
    say("S 0");
    say("R 1");
    // Anything sent again to the first caller in this time would show up in front of the SYN-ACK
    // below.
    advance(20'000);
    ++peer.port;
    EXPECT_THAT(say("S 0"), ElementsAre("SA 0 1"));
    EXPECT_THAT(say("A 1 1"), IsEmpty());
    EXPECT_EQ(sock_accept(listener).get(), listener.get());
    EXPECT_EQ(sock_peer_ip(listener).port, peer.port);
    EXPECT_EQ(sock_qlen(listener, sock_direction::output), 0);
}

TEST_F(Tcp, PortStaysWithItsListener)
{
    listen();
    const OwnedSocket second = sock_create(sock_family::internet, sock_kind::stream);
    sock_bind(second, ipsock{0, PORT});
    EXPECT_FALSE(sock_listen(second, true));
    // The refused attempt must not have disturbed the first listener, which still takes a caller.
    accept();
}

TEST_F(Tcp, SynForgedFromOurOwnAddressDiesDown)
{
    listen();
    peer.ip.source = STATION_IP;
    peer.port = PORT;
    const u32 guessed_iss = tcp_iss_for({STATION_IP, PORT}, {STATION_IP, PORT});
    // segment() adds PEER_ISS, so the second SYN carries exactly the number that the station would
    // choose itself for this pair of ends.
    for (const u32 seq : {0U, guessed_iss - PEER_ISS}) {
        link->inject(segment("S " + std::to_string(seq)));
        EXPECT_EQ(state(), "gone");
    }
}

// The process that an upcall wakes resets the connection, which frees the block under TCP's feet.
TEST_F(Tcp, ConnectionMayVanishInAnyUpcall)
{
    listen();
    for (const char* words : {"A 1 1", "A 1 3", "AF 1+5 3", "AF 1+5 1", "AF 1 1"}) {
        ++peer.port;
        say("S 0");
        s.reset(sock_accept(listener));
        // The first case is the end of the handshake itself, so it must still be open. The others
        // finish it, leave two bytes unacknowledged, which 3 covers, and park bytes 6 to 10 behind
        // a gap that 1+5 fills.
        if (words != std::string_view("A 1 1")) {
            say("A 1 1");
            write(2);
            say("A 6+5 1");
        }
        proc_create("resetter", 256, [this] {
            proc_wait(s.get());
            sock_shutdown(s, sock_how::both);
        });
        // The resetter must already be waiting on the socket, or the segment would wake nobody.
        settle();
        say(words);
        EXPECT_EQ(state(), "gone") << words;
    }
}

}  // namespace zav::test
