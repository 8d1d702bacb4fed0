#include "net/inet/icmp.h"
#include "tests/support/router.h"

namespace zav::test {
namespace {

constexpr u32 TARGET = ip4(203, 0, 113, 9);

class Hop : public Router {
protected:
    void SetUp() override
    {
        Router::SetUp();
        run("route add default if0 192.0.2.2");
    }

    void answer(const Frame& probe, u32 sender, u8 type, u8 code)
    {
        near->inject(icmp_datagram({.source = sender}, type, code, 0, probe));
    }
};

TEST_F(Hop, PrintsEachHopAndEndsAtTheHost)
{
    run("icmp trace on");
    const std::string before = resources();
    EXPECT_EQ(run("hop check -n 203.0.113.9"), "Resolving 203.0.113.9... hopcheck to 203.0.113.9:33434\n  1:");
    Frame probe;
    for (const u32 router : {PEER_IP, PEER_IP, ip4(192, 0, 2, 3)}) {
        probe = near->take_one();
        EXPECT_EQ(slice(probe, 8, 2) + slice(probe, 22, 4), hex("01 11 829a 0008"));
        advance(7);
        answer(probe, router, 11, 0);
    }
    // A late answer to the step before is not taken for this one's.
    answer(probe, PEER_IP, 11, 0);
    advance(15'500);
    probe = near->take().back();
    for (int i = 0; i < 3; ++i)
        answer(probe, TARGET, 3, 3);
    EXPECT_THAT(screen(),
                testing::ContainsRegex("^ 192.0.2.2       \\(7 ms\\) \\(7 ms\\)\n"
                                       "     192.0.2.3       \\(7 ms\\)\n"
                                       "  2: \\*\\*\\* \\*\\*\\* \\*\\*\\*\n"
                                       "  3: 203.0.113.9     \\([0-9]+ ms\\) \\(0 ms\\) \\(0 ms\\)\n"
                                       "hopcheck done: normal \\(Unreachable Port\\)\nHit enter to continue$"));
    type("\n");
    screen();
    EXPECT_TRUE(icmp_trace);
    EXPECT_EQ(resources(), before);
}

TEST_F(Hop, SaysWhyItEndedElsewhere)
{
    run("hop queries 1");
    run("hop maxttl 2");
    const std::pair<u8, const char*> cases[] = {
        {1, " !H\nhopcheck done: !! Unreachable Host\n"},
        {3, "\nhopcheck done: !! Unreachable Port\n"},
        {13, " !A\nhopcheck done: !! Unreachable Administratively Prohibited\n"},
    };
    for (const auto& [code, ending] : cases) {
        run("hop check -n 203.0.113.9");
        answer(near->take_one(), PEER_IP, 3, code);
        EXPECT_THAT(screen(), HasSubstr(std::string(" 192.0.2.2       (0 ms)") + ending));
        EXPECT_THAT(near->take(), IsEmpty());
        type("\n");
    }
}

TEST_F(Hop, TriesEveryTimeToLiveUpToTheMost)
{
    run("hop queries 1");
    run("hop maxttl 2");
    const std::tuple<u32, u8, u8, const char*> second_steps[] = {
        {TARGET, 3, 3, "  2: 203.0.113.9     (0 ms)\nhopcheck done: normal (Unreachable Port)\n"},
        {ip4(192, 0, 2, 3), 11, 0, "  2: 192.0.2.3       (0 ms)\nhopcheck done: !! maximum TTL exceeded\n"},
        {ip4(192, 0, 2, 3), 3, 9, "  2: 192.0.2.3       (0 ms) !?\nhopcheck done: !! maximum TTL exceeded\n"},
    };
    for (const auto& [sender, kind, code, ending] : second_steps) {
        const std::string shown = run("hop check -n 203.0.113.9");
        answer(near->take_one(), PEER_IP, 11, 0);
        answer(near->take_one(), sender, kind, code);
        EXPECT_THAT(shown + screen(), HasSubstr(std::string("  1: 192.0.2.2       (0 ms)\n") + ending));
        EXPECT_THAT(near->take(), IsEmpty());
        type("\n");
    }
    run("hop maxttl 1");
    const std::string shown = run("hop check -n 203.0.113.9");
    answer(near->take_one(), TARGET, 3, 3);
    EXPECT_THAT(shown + screen(), HasSubstr("  1: 203.0.113.9     (0 ms)\nhopcheck done: normal (Unreachable Port)\n"));
    type("\n");
}

TEST_F(Hop, NamesAndLogsWhoAnswers)
{
    write_file("domain.txt", "gate.example. IN A 192.0.2.2\n");
    run("log " + path("log.txt"));
    run("hop queries 1");
    run("hop trace on");
    run("hop check 192.0.2.2");
    answer(near->take_one(), PEER_IP, 3, 3);
    EXPECT_THAT(screen(), HasSubstr(" 192.0.2.2       gate.example. (0 ms)\nhopcheck done: normal"));
    EXPECT_THAT(
        read_file("log.txt"),
        testing::ContainsRegex("HOPCHECK start trace to 192.0.2.2\n.*"
                               "ICMP from 192.0.2.2 \\(0ms\\) Unreachable Port\n.*HOPCHECK to 192.0.2.2 done\n"));
}

TEST_F(Hop, EndsWhenItsSessionIsResetOrClosed)
{
    for (const char* command : {"reset 1", "close 1"}) {
        run("hop check -n 203.0.113.9");
        std::string shown = run(command);
        advance(6'000);
        EXPECT_THAT(shown + screen(), HasSubstr("hopcheck done: !! ")) << command;
        EXPECT_EQ(near->take().size(), 1u);
        type("\n");
    }
}

TEST_F(Hop, RefusesBadArguments)
{
    EXPECT_EQ(run("hop check -n"), "Usage: check <host>\n");
    EXPECT_EQ(run("hop queries 6"), "Must be  0 < x <= 5\n");
    EXPECT_EQ(run("hop maxttl 0"), "Must be  0 < x <= 255\n");
    EXPECT_EQ(run("hop maxwait 0"), "Must be >= 0\n");
    EXPECT_THAT(run("hop queries"), EndsWith(": 3\n"));
    EXPECT_THAT(run("hop check nowhere"), StartsWith("Resolving nowhere... Host nowhere unknown\n"));
}

}  // namespace
}  // namespace zav::test
