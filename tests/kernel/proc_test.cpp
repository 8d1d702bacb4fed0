/*
 * Runs processes and timers against the simulated clock and checks who wakes, in what order, when
 * and with what value. The tests themselves run as a process, so they can wait, yield and be
 * alerted like those they create. What is made ready runs once the test gives way, by `settle`, a
 * yield or a wait. Times are whole ticks of 55 ms, rounded up, plus one tick: 1000 ms becomes 19 +
 * 1 ticks, or 1100 ms.
 */
#include "kernel/timer.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Processes : public Scenario {
protected:
    proc* waiter(char name)
    {
        // Adds to `woken` after the wait has returned, so the string shows the order of waking.
        // The number is 0 for a signal and otherwise the alert's value. The address of `event` is
        // what is waited for; its value plays no part.
        return proc_create({name}, 64, [this, name] { woken += name + std::to_string(proc_wait(&event)); });
    }

    int event = 0;
    std::string woken;
};

TEST_F(Processes, SignalsWakeInOrderOfWaitingAndAlertsCarryAValue)
{
    waiter('a');
    waiter('b');
    proc* c = waiter('c');
    waiter('d');
    settle();
    EXPECT_EQ(proc_signal(&event, 1), 1U);
    proc_alert(c, 5);
    // The alert has already ended the wait of `c`, which leaves `b` and `d` to be woken.
    EXPECT_EQ(proc_signal(&event), 2U);
    settle();
    EXPECT_EQ(woken, "a0c5b0d0");
}

TEST_F(Processes, ASuspendedProcessTakesItsSignalOnlyWhenResumed)
{
    proc* a = waiter('a');
    settle();
    proc_suspend(a);
    EXPECT_THAT(run("ps"), HasSubstr("IWS 128 129  a\n"));
    proc_signal(&event);
    settle();
    EXPECT_EQ(woken, "");
    proc_resume(a);
    settle();
    EXPECT_EQ(woken, "a0");
}

TEST_F(Processes, APauseLastsWholeTicksUnlessAlerted)
{
    EXPECT_TRUE(proc_pause(1000));
    EXPECT_EQ(pc_clock_ms(), 1100);

    // `proc_current` is captured while the test runs; read inside the function it would be the
    // alerter itself.
    proc_create("alerter", 64, [sleeper = proc_current] { proc_alert(sleeper, PROC_RESET); });
    EXPECT_FALSE(proc_pause(1000));
    EXPECT_EQ(pc_clock_ms(), 1100);
    EXPECT_FALSE(timer_running(proc_current->alarm));
}

TEST_F(Processes, AWaitLimitEndsItsWaitAndLeavesTheScopesAlarmAsItWas)
{
    const Alarm scope(5000);
    {
        const WaitLimit limit(1000);
        EXPECT_EQ(proc_wait(&event), PROC_ALARM);
        EXPECT_TRUE(limit.ran_out());
        EXPECT_EQ(pc_clock_ms(), 1100);
    }
    {
        // The limit would end after the scope's alarm, so that alarm ends the wait. Both give
        // `PROC_ALARM`, and `ran_out` tells them apart. The alarm still rings at 5060 (91 + 1
        // ticks from the start), so the first limit has not moved it.
        const WaitLimit limit(10'000);
        EXPECT_EQ(proc_wait(&event), PROC_ALARM);
        EXPECT_FALSE(limit.ran_out());
        EXPECT_EQ(pc_clock_ms(), 5060);
    }
    EXPECT_TRUE(scope.rang());
    const WaitLimit none(0);
    proc_create("signaller", 64, [this] { proc_signal(&event); });
    EXPECT_EQ(proc_wait(&event), 0);
    EXPECT_FALSE(none.ran_out());
}

TEST_F(Processes, AnAlertDuringAYieldEndsTheNextWait)
{
    proc_create("alerter", 64, [yielder = proc_current] { proc_alert(yielder, PROC_RESET); });
    proc_yield();
    // Nobody signals `event`, so this wait would never return if the alert were lost in the yield.
    EXPECT_EQ(proc_wait(&event), PROC_RESET);
}

TEST_F(Processes, ThousandsEndInEveryWayAndLeaveNothingBehind)
{
    const std::string before = resources();
    const auto hold_things_and = [](std::function<void()> end) {
        return [end] {
            const Packet packet = buf_alloc(100);
            const OwnedSocket closed_by_unwinding = sock_create(sock_family::local, sock_kind::stream);
            // `release` gives up ownership, so no destructor in this function closes the socket.
            // It must still be gone, with its unread text, after the process has ended.
            sock_put_string(sock_create(sock_family::local, sock_kind::stream).release(), "never read\n");
            const OwnedProc companion(proc_create("companion", 64, [] { proc_pause(10'000); }));
            proc_yield();
            end();
        };
    };
    for (int round = 0; round < 500; ++round) {
        proc* waiting = proc_create("waiting", 64, hold_things_and([] { proc_pause(10'000); }));
        proc* yielding = proc_create("yielding", 64, hold_things_and([] {
                                         for (;;)
                                             proc_yield();
                                     }));
        proc_create("returning", 64, hold_things_and([] {}));
        proc_create("quitting", 64, hold_things_and(proc_kill_self));
        // Killed before its first turn, so its packet is held by the captured function alone and
        // must be let go with that.
        proc_kill(proc_create("unborn", 64, [packet = buf_alloc(100)] {}));
        proc_create("mourner", 64, [waiting] { proc_wait(waiting); });
        for (int turn = 0; turn < 3; ++turn)
            proc_yield();
        proc_kill(waiting);
        proc_kill(yielding);
        settle();
    }
    EXPECT_EQ(resources(), before);
}

TEST_F(Processes, AHandleOutlivesItsRecord)
{
    const Handle<proc> handle = waiter('a');
    std::vector<Handle<proc>> copies(3, handle);
    // Erasing the middle copy assigns the third over it and destroys the last, so handles that
    // have been assigned to must also learn of the process's end.
    copies.erase(copies.begin() + 1);
    proc_kill(handle);
    EXPECT_FALSE(handle || copies[0] || copies[1]);
}

using Timers = Scenario;

TEST_F(Timers, ExpireInOrderAndMayStopRestartOrDestroyEachOther)
{
    std::string fired;
    timer stopped([&] { fired += 's'; });
    timer postponed([&] { fired += 'p'; });
    std::optional<timer> doomed;
    doomed.emplace([&] {
        // The function goes on to use its capture after destroying its own timer, so it has to be
        // kept alive until it returns.
        doomed.reset();
        fired += 'd';
    });
    timer first([&] {
        fired += 'f';
        timer_stop(stopped);
        timer_start(postponed, 55);
    });
    // Of timers that are due together, the one started last goes first.
    for (timer* t : {&*doomed, &stopped, &postponed, &first})
        timer_start(*t, 56);
    // 56 ms is two ticks when rounded up, plus one. `first` runs ahead of the others, stops one
    // and puts another off by 55 ms, which is again 1 + 1 ticks, hence the 110 below.
    EXPECT_EQ(timer_read(first), 165);

    advance(164);
    EXPECT_EQ(fired, "");
    advance(1);
    EXPECT_EQ(fired, "fd");
    EXPECT_EQ(first.state, TIMER_EXPIRE);
    advance(110);
    EXPECT_EQ(fired, "fdp");
}

TEST_F(Timers, GoOnWhileNobodyReadsWhatTheyPrint)
{
    const OwnedSocket screen = sock_create(sock_family::local, sock_kind::stream);
    int ticks = 0;
    timer chatty;
    chatty.func = [&] {
        ++ticks;
        sock_put_string(screen, std::string(400, 'x') + '\n');
        timer_start(chatty);
    };
    timer_start(chatty, 1);
    advance(110 * 100);
    // Started with 1 ms, the timer comes due every 110 ms. It writes 401 bytes each time, and must
    // neither block on the full socket nor let the queue grow without bound.
    EXPECT_EQ(ticks, 100);
    EXPECT_LT(sock_qlen(screen, sock_direction::input), 2 * SOCK_LOCAL_LIMIT);
}

}  // namespace
}  // namespace zav::test
