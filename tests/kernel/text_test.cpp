/*
 * Checks path resolution, pattern matching, option scanning and the lookup of users, mostly by
 * tables of input and expected result. The user test writes its own user file and asks for several
 * logins.
 */
#include "kernel/text.h"

#include "kernel/options.h"
#include "kernel/path.h"
#include "kernel/users.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

TEST(Paths, ResolveAndNeverClimbAboveTheRoot)
{
    const char* cases[][3] = {
        {"/pub", "../etc/./x", "/etc/x"}, {"/pub", "/a//b/", "/a/b"},   {"/", "../..", "/"},
        {"/pub", "\\dir\\f", "/dir/f"},   {"/pub", " ...", "/pub/..."}, {"/pub", "", "/pub"},
    };
    for (const auto& [current, path, resolved] : cases)
        EXPECT_EQ(path_resolve(current, path), resolved) << path;
}

TEST(Patterns, MatchAndCaptureTheShortestRuns)
{
    // No `b` ends this text, so a matcher that tried each way of sharing the letters among the
    // stars would practically never finish.
    const std::string many(60, 'a');
    // The third column is the captured runs joined by `|`, or null for no match. In `joe@a@b` the
    // first star takes the shortest run, `joe`, which leaves `a@b` to the second. Sets match
    // without capturing.
    const char* cases[][3] = {
        {"abc/def", "a*c", "b"},
        {"joe@a@b", "*@*", "joe|a@b"},
        {"x", "[a-z]", ""},
        {"x", "[^a-z]", nullptr},
        {"a*", "a\\*", ""},
        {"ab", "a?c", nullptr},
        {"", "[^a]", nullptr},
        {"a", "[a", nullptr},
        {many.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b", nullptr},
    };
    for (const auto& [text, pattern, runs] : cases) {
        std::vector<std::string> captures;
        EXPECT_EQ(txt_pattern_match(text, pattern, &captures), runs != nullptr) << text << ' ' << pattern;
        EXPECT_EQ(txt_join(captures, "|"), runs ? runs : "");
    }
}

TEST(Options, AreScannedUpToTheFirstOperand)
{
    const std::vector<std::string> words{"zav", "-bs9", "-x", "-d", "dir", "--", "-v"};
    const scanned_options scan = getopt(words, "s:d:bv");
    std::string seen;
    for (const option& given : scan.options)
        seen += given.letter + given.argument + ' ';
    EXPECT_EQ(seen, "b s9 ? ddir ");
    EXPECT_THAT(std::vector(scan.operands.begin(), scan.operands.end()), ElementsAre("-v"));
    EXPECT_EQ(scan.complaints, "zav: illegal option -- x\n");
    // The first four words end with `-d`, which now has no word left for its argument.
    EXPECT_EQ(getopt(std::span(words).first(4), "s:d:bx").complaints, "zav: option requires an argument -- d\n");
}

using UserFile = Scenario;

TEST_F(UserFile, IsReadInWholeLines)
{
    const auto login = [](const char* name, std::optional<std::string_view> password) {
        const std::optional<user_access> user = path_user_access(name, password);
        return user ? txt_printf("%u %s%s", user->permissions, user->home.c_str(), user->anonymous ? " anon" : "")
                    : "no";
    };
    EXPECT_EQ(login("joe", "x"), "no");

    // The comment line is full of entries for `eve`. If it were read in pieces, one of them could
    // pass for a line of its own and give her 127.
    std::string long_line = "#";
    while (long_line.size() < 5000)
        long_line += "eve * / 127 ";
    write_file("FTPUSERS", long_line + "\nunivperm * /public 1\r\nbob pw\njoe Secret \\home;/public 7 and more");
    EXPECT_EQ(login("JOE", "Secret"), "7 /home;/public");
    EXPECT_EQ(login("joe", "secret"), "no");
    EXPECT_EQ(login("joe", std::nullopt), "7 /home;/public anon");
    // `eve` has no line, so `univperm` serves her. `bob` has one without a directory, and is
    // refused instead of falling back to it.
    EXPECT_EQ(login("eve", ""), "1 /public anon");
    EXPECT_EQ(login("bob", "pw"), "no");
}

}  // namespace
}  // namespace zav::test
