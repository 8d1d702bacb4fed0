#include "kernel/timer.h"

#include <algorithm>

#include "kernel/proc.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"

namespace zav {

i64 timer_clock = 0;

namespace {

timer* timer_list = nullptr;  // the running timers, earliest first
timer* due_list = nullptr;    // those whose turn comes in the pass now under way
unsigned timer_pending = 0;

void link(timer& t, timer** place)
{
    t.link_to_this = place;
    t.next = std::exchange(*place, &t);
    if (t.next)
        t.next->link_to_this = &t.next;
}

void wait_for_tick()
{
    const InterruptsOff off;
    while (timer_pending == 0)
        proc_wait(&timer_pending);
    timer_pending = 0;
}

// The due timers are set aside first, so that one which restarts itself is not met again in the same pass.
// False if there were none.
bool run_due_timers()
{
    timer** tail = &due_list;
    while (timer_list && timer_list->expiry <= timer_clock) {
        timer& due = *timer_list;
        timer_stop(due);
        link(due, tail);
        tail = &due.next;
    }
    const bool any = due_list != nullptr;
    while (timer* due = due_list) {
        timer_stop(*due);
        due->state = TIMER_EXPIRE;
        try {
            // A copy, because the function may destroy its timer.
            if (const std::function<void()> func = due->func)
                func();
        } catch (const out_of_memory&) {
            // That timer's work is lost; the others still get their turn.
        }
    }
    return any;
}

}  // namespace

timer::~timer()
{
    timer_stop(*this);
}

void timer_set(timer& t, i64 ms)
{
    t.duration = ms <= 0 ? 0 : (ms + PC_TICK_MS - 1) / PC_TICK_MS + 1;
}

void timer_start(timer& t)
{
    timer_stop(t);
    if (t.duration == 0)
        return;
    t.expiry = timer_clock + t.duration;
    t.state = TIMER_RUN;
    timer** place = &timer_list;
    while (*place && (*place)->expiry < t.expiry)
        place = &(*place)->next;
    link(t, place);
}

void timer_stop(timer& t)
{
    if (!t.link_to_this)
        return;
    *t.link_to_this = t.next;
    if (t.next)
        t.next->link_to_this = t.link_to_this;
    t.link_to_this = nullptr;
    t.state = TIMER_STOP;
}

i64 timer_read(const timer& t)
{
    return timer_running(t) ? std::max<i64>(t.expiry - timer_clock, 0) * PC_TICK_MS : 0;
}

i64 timer_duration(const timer& t)
{
    return t.duration * PC_TICK_MS;
}

i64 pc_clock_ms()
{
    return pc_at_mode ? pc_clock_us() / 1000 : timer_clock * PC_TICK_MS;
}

i64 pc_clock_secs()
{
    return pc_clock_ms() / 1000;
}

void pc_tick()
{
    ++timer_pending;
    proc_signal(&timer_pending, 1);
}

void pc_clock_update()
{
    timer_clock = pc_clock_us() / PC_TICK_US;
}

void timer_process()
{
    proc_current->never_blocks = true;
    for (;;) {
        wait_for_tick();
        const u64 switches_before = proc_switches;
        for (const auto hook : timer_tick_hooks)
            hook();
        proc_wait(nullptr);
        pc_console_flush();
        const bool timers_ran = run_due_timers();
        proc_wait(nullptr);
        // If nothing has run since the hooks did, they have no more to do until something does.
        if (!timers_ran && proc_switches == switches_before && timer_list)
            pc_timer_rest(timer_list->expiry * PC_TICK_US);
    }
}

}  // namespace zav
