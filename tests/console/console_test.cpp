/*
 * Types at the station's console and compares what it prints, from the splitting of a line into
 * words up to whole sessions. run() carries out a command and returns its output, while type()
 * feeds keys through the line editor and screen() collects what they caused. State persists within
 * a test, so many lines check what an earlier one set. The session tests also compare resources()
 * before and after, to prove that an ended session leaves nothing behind.
 */
#include "console/interpreter.h"
#include "kernel/log.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

TEST(Parser, SplitsWordsQuotesAndComments)
{
    // A closing quote ends the word even with no space after it, and a missing one is tolerated at
    // the end of the line. \101 and \x41 both give A, and an unknown escape gives its letter. #
    // starts a comment only as the first thing on the line. Words after the twentieth are dropped.
    const char* cases[][2] = {
        {"a\tb  c\nd", "a|b|c"},
        {R"(a "b c"d "open)", "a|b c|d|open"},
        {R"("\101\x41\n\"\q" "a\xz" "")", "AA\n\"q|a|"},
        {"a #b", "a|#b"},
        {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 x", "1|2|3|4|5|6|7|8|9|0|1|2|3|4|5|6|7|8|9|0"},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(txt_join(parse_split(line).words, "|"), words);
    EXPECT_THAT(parse_split("  # comment").words, IsEmpty());
    // A blank line is one empty word, but a comment line is no words at all.
    EXPECT_THAT(parse_split(" ").words, ElementsAre(""));
    EXPECT_TRUE(parse_split("a \"b\\").bad_quote);
}

using Console = Scenario;

TEST_F(Console, CommandsAreAbbreviatedCheckedAndDispatched)
{
    // Rows run in order, and a row with an empty answer often sets what the next one shows. 65537x
    // is read up to the x and kept in 16 bits, so it comes back as 65537 - 65536 = 1. In fkey, ^^
    // stands for a single caret.
    const char* dialogue[][2] = {
        {"d", ""},
        {"d 7", "Invalid session\n"},
        {"de", "Usage: delete <file>\n"},
        {"nonsense", "Unknown command; type \"?\" for list\n"},
        {"mem", "\"mem\" - takes at least one argument\n"},
        {"mem x", "valid subcommands: debug efficient freelist ibufsize minheap nibufs sizes status thresh\n"},
        {"attended NO", ""},
        {"attended maybe", "Valid options: y yes true on 1 set enable n no false off 0 clear disable\n"},
        {"attended", "Attended flag: off\n"},
        {"memory minheap 65537x", ""},
        {"memory minheap", "Minimum free heap when shelled out: 1\n"},
        {"hostname a.test.", ""},
        {"hostname", "a.test\n"},
        {"fkey 63 ^[OT^^", ""},
        {"fkey 63", "fkey = ^[OT^\n"},
        {"fkey 58", "fkey number not found\n"},
        {"rename autoexec.zav MACHINE.CFG", "Can't rename: File exists\n"},
    };
    for (const auto& [line, answer] : dialogue)
        EXPECT_EQ(run(line), answer) << line;
}

TEST_F(Console, ASourceFileReportsFailuresWithoutSecretsAndCannotIncludeItself)
{
    console_verbose = true;
    write_file("a", "loc p \"open sesame\"\r\n# lock password old\nsource a");
    // The password is masked in the echo even where the command is abbreviated or commented out.
    EXPECT_EQ(run("source a"), "loc p *\n# lock password *\nsource a\nCan't read source file a: it includes itself\n"
                               "*** file \"a\", line 3: source a\n\n");
}

TEST_F(Console, ALockedKeyboardTakesOnlyThePasswordAndDoesNotRecallIt)
{
    run("lock password secret");
    run("lock");
    EXPECT_EQ(run("exit"), "\nKeyboard remains locked.\n");
    type("secret\n");
    // The password goes through the keyboard's line editor, because that is what keeps a line for
    // recall. The recall key below must then bring up nothing.
    EXPECT_EQ(run(*sock_read_line(session_console->keyboard, 80)), "Keyboard unlocked.\n");
    type("\x02");
    EXPECT_EQ(screen(), "");
}

TEST_F(Console, TheLogTakesOneLineForEachEntry)
{
    run("log a.log");
    log_entry("peer", "one\ntwo");
    run("log stop");
    EXPECT_THAT(read_file("a.log"), testing::ContainsRegex(".{24} peer - one\\?two\n.{24} - ZAV log closed\n$"));
    EXPECT_EQ(run("log"), "Logging off\n");
}

TEST_F(Console, TheEditorErasesRecallsAndLimits)
{
    // The cases share one editor: the second recalls the end of the first's line, so "xy" followed
    // by the recall key gives "xy" + " route". Erasing on an empty line does nothing, and the
    // word-erase key also takes the spaces around the word. Of 300 characters 254 are kept, plus
    // the newline.
    const std::pair<std::string, std::string> cases[] = {
        {"ab\bc\x7f\x7f\x7fip route\r", "ip route\n"},
        {"xy\x02\n", "xy route\n"},
        {"abc def  \x17!\n", "abc!\n"},
        {"abc\x15\x12z\033[3~\xc3\x8d\n", "\xc3\x8d\n"},
        {std::string(300, 'x') + '\n', std::string(254, 'x') + '\n'},
    };
    for (const auto& [keys, line] : cases) {
        type(keys);
        // 999 is well above the editor's own limit, so the cut in the last case comes from the
        // editor.
        EXPECT_EQ(sock_read_line(session_console->keyboard, 999), line);
    }
}

class Sessions : public Scenario {
protected:
    // A client that repeats each line, until "bye".
    proc* open_parrot()
    {
        proc* client = proc_create("parrot", 256, [this] {
            const OwnedSession sp = session_create("parrot", session_type::telnet);
            std::tie(sp->network, far) = sock_pair_create(sock_kind::stream).value();
            // Detached from the client, so that the far end survives it and is closed by the test.
            sock_owner_of(far, nullptr);
            while (const std::optional<std::string> line = sock_read_line(sp->keyboard, 80)) {
                sock_out_printf("said %s", line->c_str());
                if (line == "bye\n")
                    break;
            }
        });
        // Lets the client run until it waits for a line; before that, neither the session nor far
        // exists.
        settle();
        return client;
    }

    OwnedSocket far;
};

TEST_F(Sessions, GetTheKeysWhileShownAndKeepTheirOutputWhileNot)
{
    const std::string before = resources();
    open_parrot();
    // The last key leaves the session for the command line, so the output that follows is held
    // back until the empty command shows the session again.
    type("one\n\x1d");
    EXPECT_EQ(screen(), "one\nsaid one\n");
    EXPECT_EQ(run("record talk"), "Recording into talk\n");
    sock_put_string(session_last->screen, "unseen\n");
    EXPECT_THAT(run("session"), EndsWith("\n*1  132 Telnet       8     0 Limbo!       parrot \n    Record: talk\n"));
    EXPECT_EQ(run(""), "unseen\n");
    type("bye\n");
    EXPECT_EQ(session_current, session_console);
    // Recording began after "said one", and it takes output only, not the typed "bye".
    EXPECT_EQ(read_file("talk"), "unseen\nsaid bye\n");
    // The test still holds this socket, which would otherwise count in resources().
    far.reset();
    EXPECT_EQ(resources(), before);
}

TEST_F(Sessions, EndWithTheirUploadWhenResetOrKilled)
{
    const std::string before = resources();
    write_file("long", std::string(10'000, 'x'));
    for (const bool kill : {false, true}) {
        proc* client = open_parrot();
        type("\033[21~");
        // Nobody reads the far end, so 10'000 bytes cannot all leave and the upload is still
        // running when the second one is asked for.
        EXPECT_EQ(run("upload long"), "");
        EXPECT_EQ(run("upload long"), "Already uploading long\n");
        // Both arms of the conditional must be void, hence the cast.
        kill ? proc_kill(client) : void(run("reset"));
        EXPECT_EQ(run("session 1"), "Session 1 not active\n");
        far.reset();
        EXPECT_EQ(resources(), before);
    }
}

}  // namespace
}  // namespace zav::test
