// Timers, counted in clock ticks of 55 ms, and the clocks that tell the time since start-up.
// Expiry functions run one after another in the timer process, which never waits for anything but the tick.
#pragma once

#include <functional>

#include "platform/types.h"

namespace zav {

enum timer_state { TIMER_STOP, TIMER_RUN, TIMER_EXPIRE };

// Lives in its owner's record, and stops when that goes. `func` may restart the timer or destroy its owner.
struct timer {
    timer() = default;
    explicit timer(std::function<void()> on_expiry) : func(std::move(on_expiry)) {}
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;
    ~timer();

    std::function<void()> func;
    i64 duration = 0;  // ticks
    i64 expiry = 0;    // on the scale of timer_clock
    timer_state state = TIMER_STOP;

    timer* next = nullptr;
    timer** link_to_this = nullptr;
};

// Ticks since start-up, as of the timer process's last cycle.
extern i64 timer_clock;

// Sets the duration, to one tick more than `ms` rounded up. A timer whose duration is 0 never runs.
void timer_set(timer& t, i64 ms);
void timer_start(timer& t);
void timer_stop(timer& t);

inline void timer_start(timer& t, i64 ms)
{
    timer_set(t, ms);
    timer_start(t);
}

inline bool timer_running(const timer& t)
{
    return t.state == TIMER_RUN;
}

// Milliseconds left; 0 unless running.
i64 timer_read(const timer& t);
// The duration in milliseconds, as whole ticks make it.
i64 timer_duration(const timer& t);

i64 pc_clock_ms();
i64 pc_clock_secs();

// Called in order, once a tick. Filled by station/.
extern const std::span<void (*const)()> timer_tick_hooks;

// The tick's interrupt handler, and the hook that brings timer_clock up to date.
void pc_tick();
void pc_clock_update();

[[noreturn]] void timer_process();

}  // namespace zav
