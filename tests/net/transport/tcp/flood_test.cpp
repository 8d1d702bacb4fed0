// What peers can make the station keep, on the smallest machine.
#include "net/if/input.h"
#include "tests/net/transport/tcp/fixture.h"

namespace zav::test {

class TcpFlood : public Tcp {
protected:
    std::string machine() override { return "memory 640\n"; }

    // As a driver delivers it: in a buffer of the largest size.
    void receive(std::string_view words)
    {
        const Frame frame = segment(words);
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
        heard();
    }

    void expect_echo()
    {
        heard();
        ++peer.port;
        peer.window = 8192;
        ASSERT_THAT(say("S 0"), ElementsAre("SA 0 1"));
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
    EXPECT_EQ(sockets_in_use(), sockets + 1 + 4);

    // The few that are left are waited for as any caller is.
    advance(3'600'000);
    EXPECT_EQ(tcp_list.size(), 1U + 1 + 4);
}

TEST_F(TcpFlood, CallersThatWereTurnedAwayCannotFillTheHeap)
{
    listen();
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
        say(i % 2 ? "A 1 2" : "A 1 1");
    }
    EXPECT_LT(tcp_list.size(), 200U);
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
    EXPECT_THAT(say("S 0"), ElementsAre("RA 0 1"));
    EXPECT_EQ(state(), "gone");
}

TEST_F(TcpFlood, TinySegmentsShareBuffers)
{
    run("tcp window 65535");
    run("start echo 4000");
    peer.window = 0;
    say("S 0");
    const size_t before = mem_avail();
    for (int seq = 1; seq <= 2000; ++seq)
        receive("A " + std::to_string(seq) + "+1 1");
    EXPECT_EQ(conn()->sndcnt, 2000U);
    EXPECT_LT(before - mem_avail(), 8000U);
}

TEST_F(TcpFlood, EarlySegmentsGiveWay)
{
    run("tcp window 65535");
    run("start echo 4000");
    for (int caller = 0; caller < 3; ++caller, ++peer.port) {
        say("S 0");
        say("A 1 1");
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
        senders.emplace_back(proc_create("sender", 256, [client = sock_accept(listener)] {
            while (sock_send_data(client, pattern(2048))) {
            }
        }));
        heard();
    }
    EXPECT_FALSE(mem_short());
}

}  // namespace zav::test
