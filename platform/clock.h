// The machine's time: a monotonic clock that ticks every 55 ms, and the calendar.
// Tests stop the clock and step it by hand.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

constexpr i64 PC_TICK_MS = 55;
constexpr i64 PC_TICK_US = PC_TICK_MS * 1000;

// Microseconds since the machine was started.
i64 pc_clock_us();

// From here on the clock, and the calendar with it, moves only by pc_clock_step_to.
void pc_clock_stop();
bool pc_clock_stopped();
void pc_clock_step_to(i64 us);

struct civil_time {
    int year = 1970;  // all four digits
    int month = 1;    // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;     // 0 is Sunday
    int utc_offset = 0;  // seconds east of Greenwich
};

// Calendar times are seconds since the start of 1970, UTC.
i64 pc_calendar_now();
civil_time pc_local_time(i64 when);
civil_time pc_utc_time(i64 when);
// The inverse of pc_utc_time, less the given utc_offset.
i64 pc_calendar_time(const civil_time& civil);

// Three English letters, whatever the host's locale.
const char* pc_weekday_name(int weekday);
const char* pc_month_name(int month);

// Local time in 24 characters, with no newline: "Sat Dec  5 16:13:51 2026".
std::string pc_time_text(i64 when = pc_calendar_now());

}  // namespace zav
