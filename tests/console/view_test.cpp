/*
 * Checks the commands that show files, memory and station status by comparing their exact output,
 * and then the watchdog that restarts a station which hogs the processor. The viewing tests write
 * a file or fill a heap block first and work out the expected text from the same contents. The
 * watchdog test runs in child processes, because a restart or exit would end the test program
 * itself.
 */
#include <unistd.h>

#include <ctime>

#include "kernel/text.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

using View = Scenario;
using Watchdog = Scenario;

std::string numbered_lines(int first, int last)
{
    std::string text;
    for (int number = first; number <= last; ++number)
        text += std::to_string(number) + '\n';
    return text;
}

TEST_F(View, MoreDoesNotPauseWithoutATerminal)
{
    const std::string idle = resources();
    write_file("text", numbered_lines(1, 60) + "dos\r\nend");
    // Sixty lines are more than a screenful, yet no pause appears between them. The last line has
    // no newline, so the closing prompt follows it directly.
    EXPECT_EQ(run("more TEXT"), numbered_lines(1, 60) + "dos\nendHit enter to continue");
    // The viewer waits for this key before it ends; screen() then discards what is left, so that
    // the next output starts clean.
    type("\n");
    screen();
    EXPECT_THAT(run("more none"), StartsWith("Can't read none\n"));
    type("\n");
    screen();
    EXPECT_EQ(resources(), idle);
}

TEST_F(View, Tail)
{
    // Output stops at 17 lines or 2000 bytes, whichever comes first. Of 1000 lines, 984 to 1000
    // are shown, preceded by the newline that ends 983. Of 2005 bytes without a newline, the first
    // 5 are left out.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\n"},
        {numbered_lines(1, 5), numbered_lines(1, 5) + '\n'},
        {numbered_lines(1, 1000), '\n' + numbered_lines(984, 1000) + '\n'},
        {"start" + std::string(2000, 'x'), std::string(2000, 'x') + '\n'},
    };
    for (const auto& [contents, shown] : cases) {
        write_file("text", contents);
        EXPECT_EQ(run("tail text"), shown);
    }
    EXPECT_EQ(run("tail none"), "Can't open input file none: No such file or directory\n");
}

TEST_F(View, DumpReadsTheHeapAndNothingElse)
{
    const std::string refusal = "Invalid dump address. Only the heap can be read\n";
    EXPECT_EQ(run("dump ."), refusal);
    EXPECT_EQ(run("dump ffffffff"), refusal);
    EXPECT_EQ(run("dump 0 257"), "Invalid dump range. Valid is 1 to 256\n");
    // 256 bytes make 16 rows of 16, so the last one starts at f0.
    EXPECT_THAT(run("dump 0 256"), HasSubstr("\n00f0  "));  // headers and free blocks too

    const HeapBytes block = HeapBytes::copy_wait("0123456789abcdef\xC1\n..............the next sixteen");
    const u32 address = pc_ptr_to_long(block.bytes().data());
    // A count of 20 is rounded up to two whole rows. In the text column C1 loses its top bit and
    // shows as A (41), and the newline shows as a dot.
    EXPECT_EQ(run(txt_printf("dump %x 20", address)),
              txt_printf("\t\tMain Memory Dump Of Location %04X:%04X\n", address >> 16, address & 0xFFFF) +
                  "Addr (offset)\t\tHexadecimal\t\t\tAscii\n\n"
                  "0000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
                  "0010  c1 0a 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e  A...............\n");
    // The dot goes on where the last dump ended, 32 bytes into the block, and a count of 1 still
    // prints a full row.
    EXPECT_THAT(run("dump . 1"), EndsWith("the next sixteen\n"));
}

TEST_F(View, StatusListsTheOpenFiles)
{
    run("attended off");
    run("log station.log");
    // In milliseconds: 3723 seconds are 1 hour, 2 minutes and 3 seconds, and the extra half second
    // must not round up.
    advance((3600 + 2 * 60 + 3) * 1000 + 500);
    const std::string shown = run("status");
    EXPECT_THAT(shown, HasSubstr("\n\nElapsed time => 0 days:01 hours:02 minutes:03 seconds.\n\n"
                                 "The station is currently Unattended.\n"
                                 "The 'Message Of The Day' is not set!\n\n"
                                 "                 Table of Open Files.\n"));
    EXPECT_THAT(shown, testing::ContainsRegex("\nstation \\.log +[0-9]+ +[0-9]+   1 rw [0-9A-F]{4} drive C:    \\["));
}

// The program that runs afresh is this one, asked to run no test, which ends with 0.
TEST_F(Watchdog, RestartsAStationThatNeverWaits)
{
    const auto hog_for = [](std::time_t seconds) {
        static std::string words[] = {"restarted", "--gtest_filter=-*"};
        static char* argv[] = {words[0].data(), words[1].data(), nullptr};
        pc_remember_command_line(argv);
        pc_watchdog_reload = 2;
        pc_power_on();
        // Sleeps from signal to signal without using the station's own waits, so to the watchdog
        // it looks stuck.
        for (const std::time_t end = std::time(nullptr) + seconds; std::time(nullptr) <= end;)
            pause();
        // 7 says that the loop ran its full time, and 0 that the program was started afresh.
        _exit(7);
    };
    EXPECT_EXIT(hog_for(1), testing::ExitedWithCode(7), "");
    run("watchdog on");
    // The 60 seconds are far longer than the watchdog should need, so ending with 7 means that it
    // never fired.
    EXPECT_EXIT(hog_for(60), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zav::test
