/*
 * Reads the elapsed time and the calendar from the host, or from two values moved by hand once the
 * clock is stopped. Both readings look at `stopped` first, so they leave the host together and
 * advance together. The C library turns calendar seconds into civil fields and back.
 */
#include "platform/clock.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/host.h"

namespace zav {

namespace {

constexpr i64 US_PER_SECOND = 1'000'000;

i64 host_us(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * US_PER_SECOND + now.tv_nsec / 1000;
}

struct stopped_clock {
    i64 us;
    // The calendar second at which `us` was 0: with `us` at 2'500'000 the calendar reads this plus
    // 2.
    i64 calendar_origin;
};

const i64 origin = host_us(CLOCK_MONOTONIC);
std::optional<stopped_clock> stopped;

civil_time to_civil(const tm& t)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
            t.tm_min,         t.tm_sec,     t.tm_wday, static_cast<int>(t.tm_gmtoff)};
}

}  // namespace

i64 host_clock_origin_us()
{
    return origin;
}

i64 pc_clock_us()
{
    return stopped ? stopped->us : host_us(CLOCK_MONOTONIC) - origin;
}

void pc_clock_stop()
{
    // The calendar is read before the assignment, so stopping a stopped clock keeps its calendar
    // second while the count returns to 0.
    stopped = stopped_clock{0, pc_calendar_now()};
}

bool pc_clock_stopped()
{
    return stopped.has_value();
}

void pc_clock_step_to(i64 us)
{
    // Stopped time never goes back, and a running clock ignores the step.
    if (stopped && us > stopped->us)
        stopped->us = us;
}

i64 pc_calendar_now()
{
    return stopped ? stopped->calendar_origin + stopped->us / US_PER_SECOND : host_us(CLOCK_REALTIME) / US_PER_SECOND;
}

civil_time pc_local_time(i64 when)
{
    const time_t seconds = when;
    tm local{};
    return localtime_r(&seconds, &local) ? to_civil(local) : civil_time();
}

civil_time pc_utc_time(i64 when)
{
    const time_t seconds = when;
    tm utc{};
    return gmtime_r(&seconds, &utc) ? to_civil(utc) : civil_time();
}

i64 pc_calendar_time(const civil_time& civil)
{
    tm t{};
    t.tm_year = civil.year - 1900;
    t.tm_mon = civil.month - 1;
    t.tm_mday = civil.day;
    t.tm_hour = civil.hour;
    t.tm_min = civil.minute;
    t.tm_sec = civil.second;
    // The weekday plays no part. With an offset of 3600, 01:00:00 on 1 January 1970 gives 3600 -
    // 3600 = 0.
    return timegm(&t) - civil.utc_offset;
}

const char* pc_weekday_name(int weekday)
{
    static constexpr std::array names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return names[static_cast<unsigned>(weekday) % names.size()];
}

const char* pc_month_name(int month)
{
    static constexpr std::array names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The unsigned remainder keeps the index inside the table: month 13 gives Jan, and month 0
    // gives Apr.
    return names[static_cast<unsigned>(month - 1) % names.size()];
}

std::string pc_time_text(i64 when)
{
    const civil_time t = pc_local_time(when);
    return host_printf("%s %s %2d %02d:%02d:%02d %d", pc_weekday_name(t.weekday), pc_month_name(t.month), t.day, t.hour,
                       t.minute, t.second, t.year);
}

}  // namespace zav
