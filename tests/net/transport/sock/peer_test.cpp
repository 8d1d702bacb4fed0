// What a session can tell of a peer that has gone, and the watch that ends its waits on anything else then.
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "tests/net/transport/sock/loopback.h"

namespace zav::test {
namespace {

// `near` is the session's end of the connection, `far` its peer's.
class PeerGone : public LoopbackConnection {
protected:
    // What the peer does, in a process of its own.
    static OwnedProc peer(std::function<void()> acts) { return OwnedProc(proc_create("peer", 256, std::move(acts))); }

    // All that is left to read.
    std::string rest()
    {
        std::string taken;
        while (const std::optional<u8> byte = sock_get_byte(near))
            taken += static_cast<char>(*byte);
        return taken;
    }
};

TEST_F(PeerGone, APeerThatClosesHasEndedHoweverMuchItLeftUnread)
{
    connect();
    sock_send_data(far, as_bytes(std::string(1500, 'x')));
    settle();
    sock_get_byte(near);  // as a reader of lines does, which keeps the rest of what came
    sock_send_data(far, as_bytes(std::string(1500, 'x')));
    settle();
    EXPECT_FALSE(sock_peer_ended(near));  // which takes that in as well: 3 kB unread in all
    sock_send_data(far, as_bytes(std::string(500, 'x')));
    sock_shutdown(far, sock_how::sending);
    settle();
    EXPECT_TRUE(sock_peer_ended(near));
    EXPECT_FALSE(sock_connection_broken(near));
    EXPECT_EQ(rest(), std::string(3499, 'x'));
}

TEST_F(PeerGone, OnlyAResetBreaksTheConnection)
{
    connect();
    sock_send_data(far, as_bytes("unread"));
    settle();
    sock_get_byte(near);
    EXPECT_FALSE(sock_connection_broken(near));
    sock_shutdown(far, sock_how::both);
    settle();
    EXPECT_TRUE(sock_peer_ended(near));
    EXPECT_TRUE(sock_connection_broken(near));
    EXPECT_EQ(rest(), "nread");  // what had been taken in still reads
}

TEST_F(PeerGone, TheWatchEndsEveryWaitOnSomethingElseOnceThePeerHasGone)
{
    for (const sock_how end : {sock_how::sending, sock_how::both}) {
        connect();
        i64 ended_at = 0;
        const OwnedProc caller = peer([&] {
            proc_pause(1000);
            sock_send_data(far, as_bytes("more"));  // which ends no wait
            proc_pause(1000);
            sock_shutdown(far, end);
            ended_at = pc_clock_ms();
        });
        {
            const OwnedProc watch = sock_watch_peer(near);
            EXPECT_FALSE(proc_pause(60'000));
            EXPECT_NE(ended_at, 0);
            EXPECT_LE(pc_clock_ms() - ended_at, PC_TICK_MS);
            // The scope may hold more than one wait.
            EXPECT_FALSE(proc_pause(60'000));
            EXPECT_LE(pc_clock_ms() - ended_at, 2 * PC_TICK_MS);
        }
        EXPECT_TRUE(proc_pause(1000));
    }
}

}  // namespace
}  // namespace zav::test
