/*
 * Compares the line that ftpsrv_list_line() makes of a file entry with the exact text expected.
 * The present time is passed in, so the outcome does not depend on the clock, but dates are shown
 * in local time and TZ must be set and tzset() called first.
 */
#include "apps/ftp/listing.h"

#include <cstdlib>
#include <ctime>

#include "tests/support/scenario.h"

namespace zav::test {
namespace {

constexpr i64 NOW = 1796487231;  // Sat 5 Dec 2026 16:13:51 UTC
constexpr i64 DAY = 24 * 60 * 60;

TEST(FtpListLine, IsTheLongFormOfLsWithTimeForTheLastHalfYearAndYearOtherwise)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    // The border lies at 182 days: an entry of exactly that age shows its year, one a second
    // younger its time. A time in the future, even by 30 seconds, shows the year too.
    const struct {
        file_info entry;
        const char* line;
    } cases[] = {
        {{"readme.txt", false, 8, NOW - 60, 0644, 1},
         "-rw-r--r--    1 ftp      ftp             8 Dec 05 16:12 readme.txt"},
        {{"sub", true, 4096, NOW - 400 * DAY, 0750, 3}, "drwxr-x---    3 ftp      ftp          4096 Oct 31  2025 sub"},
        {{"a b", false, 5'000'000'000, NOW - 182 * DAY + 1, 0, 1},
         "----------    1 ftp      ftp      5000000000 Jun 06 16:13 a b"},
        {{"x", false, 0, NOW - 182 * DAY, 07777, 12345}, "-rwxrwxrwx 12345 ftp      ftp             0 Jun 06  2026 x"},
        {{"later", false, 1, NOW + 30, 0600, 1}, "-rw-------    1 ftp      ftp             1 Dec 05  2026 later"},
    };
    for (const auto& [entry, line] : cases)
        EXPECT_EQ(ftpsrv_list_line(entry, NOW), line) << line;

    setenv("TZ", "CET-1", 1);  // the station's local time
    tzset();
    // Two days back and seven hours on is 3 Dec 23:13 UTC, which is 00:13 on 4 Dec one hour east.
    EXPECT_THAT(ftpsrv_list_line({"late", false, 1, NOW - 2 * DAY + 7 * 60 * 60, 0644, 1}, NOW),
                EndsWith(" Dec 04 00:13 late"));
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace zav::test
