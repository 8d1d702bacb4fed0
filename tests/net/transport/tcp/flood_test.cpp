// What peers can make the station keep, on the smallest machine.
#include <map>

#include "net/if/input.h"
#include "tests/net/transport/tcp/fixture.h"

namespace zav::test {

// Each caller is a port of its own, so the tests make a new one by raising `peer.port`. Only
// heard() updates `station_iss`; after sent() it is stale, and segment() would build wrong
// acknowledgements until another SYN-ACK has been heard.
class TcpFlood : public Tcp {
protected:
    std::string machine() override { return "memory 640\n"; }

    // As a driver delivers it: in a buffer of the largest size.
    void receive(std::string_view words)
    {
        const Frame frame = segment(words);
        // The buffer is 2048 bytes whatever the segment's length, so a station that simply kept it
        // would pay that much for a single byte.
        Packet packet = buf_alloc(2048, BUF_HEADROOM);
        ASSERT_TRUE(packet) << "no memory for " << words;
        std::copy(frame.begin(), frame.end(), packet.front().begin());
        buf_trim(packet, frame.size());
        netin_enqueue(link->ifp, link_type::ip, std::move(packet));
        settle();
    }

    static size_t sockets_in_use()
    {
        size_t count = 0;
        for ([[maybe_unused]] const Socket& taken : sock_all())
            ++count;
        return count;
    }

    void syn_flood(int count)
    {
        for (int i = 0; i < count; ++i, ++peer.port)
            receive("S 0");
        // This throws the answers away, so that the next say() returns only its own. The port is
        // left at one that has not called yet.
        heard();
    }

    // A segment as the station sent it, to the peer's port.
    struct sent_segment {
        u16 port;
        u8 flags;
        u32 seq;
        u32 ack;
    };
    // The bits follow FLAG_LETTERS: SYN is 0x02, RST 0x04 and ACK 0x10.
    static constexpr u8 SYN_ACK = 0x12, RST_ACK = 0x14;

    // Unlike heard(), this keeps the port and the absolute numbers, which tell the segments of
    // many callers apart.
    std::vector<sent_segment> sent()
    {
        std::vector<sent_segment> segments;
        for (const Frame& datagram : link->take()) {
            const Frame tcp = ip_payload(datagram);
            if (datagram[9] == IP_PROTO_TCP)
                segments.push_back({get16(tcp, 2), tcp[13], get32(tcp, 4), get32(tcp, 8)});
        }
        return segments;
    }

    // Callers whose acknowledgements of our SYN are lost; what each has been offered as our first sequence number.
    std::map<u16, u32> half_open_callers(int count)
    {
        // The map is sorted by port and ports rise with each call, so begin() is the caller that
        // has waited longest.
        std::map<u16, u32> iss;
        for (int i = 0; i < count; ++i, ++peer.port) {
            link->inject(segment("S 0"));
            for (const sent_segment& answer : sent()) {
                EXPECT_EQ(answer.flags, SYN_ACK);
                iss[answer.port] = answer.seq;
            }
        }
        return iss;
    }

    // The caller has taken our SYN and thinks itself connected: the reset must take the place of the next byte it
    // expects, and acknowledge its SYN, in case it has not (RFC 9293 3.10.7.3, 3.5.2).
    static void expect_reset(const sent_segment& segment, u32 iss)
    {
        EXPECT_EQ(segment.flags, RST_ACK) << segment.port;
        EXPECT_EQ(segment.seq, iss + 1) << segment.port;
        EXPECT_EQ(segment.ack, PEER_ISS + 1) << segment.port;
    }

    tcb* conn_of(u16 port) const { return tcp_tcb_find({STATION_IP, PORT}, {peer.ip.source, port}); }

    void expect_echo()
    {
        heard();
        ++peer.port;
        // Some tests leave the window at 0, and then the echo could never be sent.
        peer.window = 8192;
        // A forged caller may have to give way, and is reset.
        ASSERT_THAT(say("S 0"), testing::AnyOf(ElementsAre("SA 0 1"), ElementsAre(StartsWith("RA "), "SA 0 1")));
        EXPECT_THAT(say("A 1+5 1"), ElementsAre("AP 1+5 6"));
    }
};

TEST_F(TcpFlood, ForgedCallersGiveWayAndAreForgotten)
{
    run("start echo 4000");
    const size_t sockets = sockets_in_use();
    syn_flood(1000);
    expect_echo();
    advance(6000);
    // The count before the flood includes the listener, so the 1 is the caller just echoed to and
    // the 4 are forged ones still half open. Below, tcp_list holds the same connections and the
    // listener's own block.
    EXPECT_EQ(sockets_in_use(), sockets + 1 + 4);

    // The few that are left are waited for as any caller is.
    advance(3'600'000);
    EXPECT_EQ(tcp_list.size(), 1U + 1 + 4);
}

TEST_F(TcpFlood, CallersThatWereTurnedAwayCannotFillTheHeap)
{
    listen();
    // sock_accept hands over a caller from its SYN on, so these are closed before their handshake
    // is done. Their blocks then live on without a socket, and the number of sockets no longer
    // limits them.
    const OwnedProc refuser(proc_create("refuser", 256, [this] {
        while (const Socket client = sock_accept(listener))
            sock_close(client);
    }));
    run("memory thresh 400000");
    syn_flood(2000);
    EXPECT_FALSE(mem_short());
    advance(6000);
    EXPECT_EQ(tcp_list.size(), 1U + 4);
}

TEST_F(TcpFlood, CallersThatNeverFinishClosingCannotFillTheHeap)
{
    listen();
    for (int i = 0; i < 400; ++i, ++peer.port) {
        say("S 0");
        say("A 1 1");
        sock_close(sock_accept(listener));
        // Odd callers acknowledge our FIN, which has number 1, and even ones do not, so
        // connections pile up in both of the states that wait for the peer to finish.
        say(i % 2 ? "A 1 2" : "A 1 1");
    }
    EXPECT_LT(tcp_list.size(), 200U);
    // Back to the last caller, number 399, which did acknowledge the FIN. It must not be among
    // those dropped: its own FIN still gets a proper answer.
    --peer.port;
    EXPECT_THAT(say("AF 1 2"), ElementsAre("A 2 2"));
}

TEST_F(TcpFlood, CallerIsResetWhenRealOnesHaveEverySocket)
{
    run("start discard 4000");
    for (; sockets_in_use() < sock_count(); ++peer.port) {
        ASSERT_THAT(say("S 0"), ElementsAre("SA 0 1"));
        say("A 1 1");
    }
    // Every socket belongs to a finished handshake, so nobody gives way and the newcomer is
    // refused as if no one listened: sequence number 0, acknowledging just its SYN.
    EXPECT_THAT(say("S 0"), ElementsAre("RA 0 1"));
    EXPECT_EQ(state(), "gone");
}

TEST_F(TcpFlood, CallersOfAFloodWhoseTimeRunsOutAreReset)
{
    listen();
    const std::map<u16, u32> iss = half_open_callers(6);
    advance(6000);
    size_t resets = 0;
    for (const sent_segment& segment : sent()) {
        // SYNs sent again to callers still waited for are mixed in with the resets.
        if (segment.flags == SYN_ACK)
            continue;
        expect_reset(segment, iss.at(segment.port));
        EXPECT_FALSE(conn_of(segment.port));
        ++resets;
    }
    EXPECT_EQ(resets, 2U);
    EXPECT_EQ(tcp_list.size(), 1U + 4);
}

TEST_F(TcpFlood, CallerWhoGivesWayWhileMemoryIsShortIsReset)
{
    listen();
    // Six half-open callers all fit in the test above. With the threshold raised to a sixteenth of
    // the machine's memory below what is free, the sixth costs the first its place.
    run(txt_printf("memory thresh %zu", mem_avail() - pc_memory_size() / 16));
    const std::map<u16, u32> iss = half_open_callers(5);
    link->inject(segment("S 0"));
    const std::vector<sent_segment> answers = sent();
    ASSERT_EQ(answers.size(), 2U);
    expect_reset(answers[0], iss.begin()->second);
    EXPECT_EQ(answers[0].port, iss.begin()->first);
    EXPECT_EQ(answers[1].flags, SYN_ACK);
    EXPECT_EQ(answers[1].port, peer.port);
}

TEST_F(TcpFlood, CallerWhoGivesUpTheLastSocketIsReset)
{
    listen();
    // The pair is copied out of the map, which is gone at the end of this line.
    const auto [waiting, iss] = *half_open_callers(1).begin();
    for (; sockets_in_use() < sock_count(); ++peer.port) {
        say("S 0");
        say("A 1 1");
    }
    // All the other sockets have finished their handshakes, so the one half-open caller is the
    // only one that can make room.
    link->inject(segment("S 0"));
    const std::vector<sent_segment> answers = sent();
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0].port, waiting);
    expect_reset(answers[0], iss);
    EXPECT_FALSE(conn_of(waiting));
    EXPECT_EQ(answers[1].flags, SYN_ACK);
    EXPECT_EQ(answers[1].port, peer.port);
}

TEST_F(TcpFlood, CallerWhoWasNeverAcceptedIsResetWhenTheServerStops)
{
    listen();
    const u32 iss = half_open_callers(1).begin()->second;
    listener.reset();
    const std::vector<sent_segment> answers = sent();
    ASSERT_EQ(answers.size(), 1U);
    expect_reset(answers[0], iss);
}

TEST_F(TcpFlood, TinySegmentsShareBuffers)
{
    run("tcp window 65535");
    run("start echo 4000");
    // With no window at the peer, the echoed bytes cannot leave and all 2000 stay in the send
    // queue.
    peer.window = 0;
    say("S 0");
    const size_t before = mem_avail();
    for (int seq = 1; seq <= 2000; ++seq)
        receive("A " + std::to_string(seq) + "+1 1");
    EXPECT_EQ(conn()->sndcnt, 2000U);
    // Kept in the buffers they came in, 2000 bytes would take 2000 * 2048, about 4 MB, on a
    // machine with 640 kB.
    EXPECT_LT(before - mem_avail(), 8000U);
}

TEST_F(TcpFlood, EarlySegmentsGiveWay)
{
    run("tcp window 65535");
    run("start echo 4000");
    for (int caller = 0; caller < 3; ++caller, ++peer.port) {
        say("S 0");
        say("A 1 1");
        // Byte 1 never comes, so nothing here can be delivered. Each segment overlaps the one
        // before and adds one new byte, yet arrives in a buffer of its own: 598 for each caller.
        for (int seq = 2; seq < 600; ++seq)
            receive("A " + std::to_string(seq) + "+1200 1");
        heard();
    }
    expect_echo();
}

TEST_F(TcpFlood, PeersThatNeverReadCannotFillTheHeap)
{
    run("tcp window 65535");
    run("start echo 4000");
    peer.window = 0;
    for (int caller = 0; caller < 8; ++caller, ++peer.port) {
        say("S 0");
        // 100 segments of 1000 bytes from each of eight callers make 800,000 bytes, more than the
        // whole machine has. The first of them also completes the handshake, as its
        // acknowledgement covers our SYN.
        for (int seq = 1; seq < 100'000; seq += 1000)
            receive("A " + std::to_string(seq) + "+1000 1");
        heard();
    }
    expect_echo();
}

TEST_F(TcpFlood, SendersCannotFillTheHeap)
{
    run("tcp window 65535");
    listen();
    std::vector<OwnedProc> senders;
    for (int caller = 0; caller < 12; ++caller, ++peer.port) {
        say("S 0");
        say("A 1 1");
        // The capture accepts the connection here, before the process runs, so each sender has its
        // own. No peer acknowledges data, so whatever is sent has to be kept.
        senders.emplace_back(proc_create("sender", 256, [client = sock_accept(listener)] {
            while (sock_send_data(client, pattern(2048))) {
            }
        }));
        heard();
    }
    EXPECT_FALSE(mem_short());
}

}  // namespace zav::test
