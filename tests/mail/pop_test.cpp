/*
 * Exercises both ends of POP3: callers log in to the station's server, and the station's client
 * fetches from a scripted one. The server tests hold a dialogue and then read the mail file back,
 * since deletions may reach it only through QUIT. The client tests kick a fetch, move the clock
 * with advance(), and compare what the server heard with what was stored.
 */
#include <cstdlib>
#include <ctime>
#include <map>

#include "console/interpreter.h"
#include "platform/clock.h"
#include "tests/mail/fixture.h"
#include "tests/support/deaf_caller.h"

namespace zav::test {
namespace {

// The sizes in the dialogue count CRLF line ends and the doubled leading dot, but neither the From
// line nor the closing blank line: ONE is 7 + 2 + 7 + 6 = 22, TWO 14 and THREE 16, together the 52
// of STAT.
const std::string ONE = "From a\nTo: 1\n\n.one\nmore\n\n";
const std::string TWO = "From b\nTo: 2\n\ntwo\n\n";
const std::string THREE = "From c\nTo: 3\n\nthree\n\n";
const std::string GOODBYE = "+OK Bye, bye-bye, bye now, goodbye\r\n";

class PopServer : public MailScenario {
protected:
    void SetUp() override
    {
        MailScenario::SetUp();
        // The first line for a name holds, so ann's password is never "second". The line for bob
        // lacks its second colon and admits nobody; the last line works without a newline.
        write_file("popusers", "#eve:x:\nbob:open\n../ann:x:\nann:secret:ignored\nann:second:\nnew:x:");
        write_file("spool/mail/ann.txt", ONE + TWO + THREE);
        run("start pop3");
    }

    static Caller ann()
    {
        Caller caller(110);
        EXPECT_THAT(caller.say("USER ann\r\nPASS secret"), HasSubstr("+OK you have"));
        return caller;
    }
};

TEST_F(PopServer, Replies)
{
    Caller caller(110);
    EXPECT_EQ(caller.greeting, "+OK here.test POP3 ready\r\n");
    // One session runs through the table, so rows depend on those before them: "PASS secret" still
    // uses the name from the row above. Message 3 keeps its number after DELE 2. The QUIT behind
    // 1023 characters of the same line must not run as a command.
    const std::pair<std::string, std::string> dialogue[] = {
        {"user ann", "-ERR (AUTH) expected USER, PASS or QUIT"},
        {"USER #eve\r\nPASS x", "+OK user\r\n-ERR Access DENIED!!"},
        {"USER bob\r\nPASS open", "+OK user\r\n-ERR Access DENIED!!"},
        {"USER ann\r\nPASS second", "+OK user\r\n-ERR Access DENIED!!"},
        {"\r\nPASS secret", "+OK you have 3 messages"},
        {"STAT", "+OK 3 52"},
        {"TOP 1 1", "+OK\r\nTo: 1\r\n\r\n..one\r\n."},
        {"TOP 2 -1", "+OK\r\nTo: 2\r\n\r\n."},
        {"TOP 2 99", "+OK\r\nTo: 2\r\n\r\ntwo\r\n."},
        {"TOP", "-ERR No message specified"},
        {"LAST", "+OK 0"},
        {"RETR 1", "+OK 22 octets\r\nTo: 1\r\n\r\n..one\r\nmore\r\n."},
        {"LAST", "+OK 1"},
        {"DELE 2", "+OK message 2 deleted"},
        {"DELE 2", "-ERR attempt to access deleted message"},
        {"DELE", "-ERR no such message"},
        {"RETR 2", "-ERR no such message"},
        {"RETR -1", "-ERR no such message"},
        {"LIST 4", "-ERR non existent or deleted message"},
        {"LIST 3", "+OK 3 16"},
        {"LIST", "+OK 2 messages (38 octets)\r\n1 22\r\n3 16\r\n."},
        {"NOOP" + std::string(1019, ' ') + "QUIT", "-ERR (TRANS) unsupported/unrecognized command"},
        {"RSET\r\nLAST\r\nNOOP", "+OK 3 messages (52 octets)\r\n+OK 0\r\n+OK"},
        {"DELE 1", "+OK message 1 deleted"},
    };
    for (const auto& [command, reply] : dialogue)
        EXPECT_EQ(caller.say(command), reply + "\r\n") << command;
    // Without QUIT, the DELE 1 just accepted must come to nothing.
    caller.hang_up();
    EXPECT_EQ(read_file("spool/mail/ann.txt"), ONE + TWO + THREE);

    EXPECT_EQ(Caller(110).say("USER new\r\nPASS x\r\nQUIT"), "+OK user\r\n+OK you have 0 messages\r\n" + GOODBYE);
}

TEST_F(PopServer, SendsLinesOfAnyLength)
{
    write_file("spool/mail/ann.txt", "From a\n\n" + long_lines("\n") + "unended");
    // The blank line that ends the empty header is sent and counted, and the unended last line
    // gains a CRLF.
    const std::string sent = "\r\n" + long_lines("\r\n") + "unended\r\n";
    EXPECT_EQ(ann().say("RETR 1"), "+OK " + std::to_string(sent.size()) + " octets\r\n" + sent + ".\r\n");
}

TEST_F(PopServer, EachSessionRemovesOnlyWhatItDeleted)
{
    Caller first = ann();
    Caller second = ann();
    first.say("DELE 1\r\nDELE 2");
    second.say("DELE 2");
    EXPECT_EQ(first.say("QUIT"), GOODBYE);
    EXPECT_EQ(read_file("spool/mail/ann.txt"), THREE);

    // The second session marked TWO, which the first has since removed. Position 2 now holds the
    // mail from d, so deleting by number would lose it.
    const std::string later = "From d\n\nfour\n\nFrom e\n\nfive\n\n";
    write_file("spool/mail/ann.txt", THREE + later);
    EXPECT_EQ(second.say("QUIT"), GOODBYE);
    EXPECT_EQ(read_file("spool/mail/ann.txt"), THREE + later);

    // Of two identical messages, only one may go.
    write_file("spool/mail/ann.txt", ONE + ONE);
    ann().say("DELE 2\r\nQUIT");
    EXPECT_EQ(read_file("spool/mail/ann.txt"), ONE);
}

TEST_F(PopServer, QuitFailsWhileTheMailFileStaysLocked)
{
    // The lock holds back only the update: login and DELE still work.
    write_file("spool/mail/ann.lck", "");
    Caller caller = ann();
    caller.say("DELE 1\r\nQUIT");
    advance(10'000);
    EXPECT_EQ(caller.heard(), "-ERR Unable to update mail folder\r\n");
    EXPECT_EQ(read_file("spool/mail/ann.txt"), ONE + TWO + THREE);
    EXPECT_TRUE(exists("spool/mail/ann.lck"));
}

TEST_F(PopServer, LogsOutAClientThatSaysNothingForTenMinutes)
{
    Caller caller = ann();
    caller.say("DELE 1");
    advance(10 * 60'000 - 5'000);
    // NOOP comes five seconds before the limit and starts the ten minutes anew; the next wait
    // overruns them.
    EXPECT_EQ(caller.say("NOOP"), "+OK\r\n");
    advance(10 * 60'000 + 5'000);
    EXPECT_EQ(caller.say("QUIT"), "");
    EXPECT_EQ(read_file("spool/mail/ann.txt"), ONE + TWO + THREE);
}

TEST_F(PopServer, ACallerWhoTakesNoReplyForTenMinutesIsReset)
{
    std::string body;
    for (int line = 0; line < 1000; ++line)
        body += std::string(99, 'x') + '\n';
    write_file("spool/mail/ann.txt", "From a\nSubject: long\n\n" + body + '\n');
    const std::string idle = resources();
    // Hides the fixture's ann(), whose Caller reads its replies.
    const auto ann = [] {
        DeafCaller caller(110);
        caller.say("USER ann");
        caller.say("PASS secret");
        return caller;
    };
    const auto greeted = [] { return DeafCaller(110); };
    expect_only_the_reader_kept({ann, "RETR 1\r\n"}, {greeted, "NOOP\r\n"}, 10 * 60'000);
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

class PopClient : public MailScenario {
protected:
    void SetUp() override
    {
        MailScenario::SetUp();
        server.emplace(110, [this](const std::string& line) {
            // Replies are looked up as each line arrives, so a test can change them between
            // fetches. Commands without an entry, such as USER or DELE, get a bare +OK.
            const std::string command(txt_strip_line_end(line));
            return replies.contains(command) ? replies[command] : "+OK\r\n";
        });
    }

    void TearDown() override
    {
        // The handler uses `replies` through `this`, so the server goes while the fixture is still
        // whole.
        server.reset();
        MailScenario::TearDown();
    }

    std::string fetch()
    {
        console_run_line("popmail kick 127.0.0.1");
        advance(10'000);
        return screen();
    }

    std::optional<ScriptedServer> server;
    std::map<std::string, std::string> replies = {
        {"STAT", "+OK 3 100\r\n"},
        {"RETR 1", "+OK\r\n..\r\n.x\r\n..x\r\nFrom me\r\n.\r\n"},
        {"RETR 2", "-ERR no\r\n"},
        {"RETR 3", "+OK\r\n" + long_lines("\r\n") + ".\r\n"},
    };
};

TEST_F(PopClient, FetchesWhatTheServerGivesAndOnlyOnce)
{
    run("popmail addserver 127.0.0.1 pop3 ann anna secret");
    write_file("spool/mail/ann.txt", ONE);
    console_run_line("popmail kick 127.0.0.1");
    // A kick during a running fetch must not open a second session. Refused message 2 gets no
    // DELE, and the fetch goes on to 3.
    console_run_line("popmail kick 127.0.0.1");
    advance(10'000);
    EXPECT_EQ(server->heard,
              "USER anna\r\nPASS secret\r\nSTAT\r\nRETR 1\r\nDELE 1\r\nRETR 2\r\nRETR 3\r\nDELE 3\r\nQUIT\r\n");
    // A leading pair of dots loses one, while the single dot of `.x` stays. A body line starting
    // with From gets a >, or it would read as the start of another message.
    EXPECT_THAT(read_file("spool/mail/ann.txt"),
                testing::MatchesRegex(ONE + "From POP3@127.0.0.1 .{24}\n\\.\n\\.x\n\\.x\n>From me\n\nFrom POP3@.*"));
    EXPECT_THAT(read_file("spool/mail/ann.txt"), EndsWith("\n" + long_lines("\n") + "\n"));
    EXPECT_THAT(screen(), HasSubstr("New mail arrived for ann from mailhost 127.0.0.1"));
}

TEST_F(PopClient, GivesUpOnAServerThatStopsAnswering)
{
    run("popmail addserver 127.0.0.1 pop3 ann anna secret");
    const std::pair<std::string, std::string> silences[] = {
        {"", ""}, {"STAT", ""}, {"RETR 1", "+OK\r\nhalf a message\r\n"}};
    int calls = 0;
    for (const auto& [command, reply] : silences) {
        const std::string kept = replies[command];
        replies[command] = reply;
        // fetch() itself takes ten seconds, so the second kick falls at 10 + 580 = 590 seconds and
        // adds no connection; the third, at 620, does.
        fetch();
        advance(10 * 60'000 - 20'000);
        fetch();
        EXPECT_EQ(server->connections, calls + 1) << command;
        advance(20'000);
        fetch();
        EXPECT_EQ(server->connections, calls + 2) << command;
        advance(10 * 60'000);
        calls += 2;
        replies[command] = kept;
    }
    EXPECT_THAT(server->heard, Not(HasSubstr("QUIT")));
    EXPECT_FALSE(exists("spool/mail/ann.txt"));
}

TEST_F(PopClient, GivesUpAHostThatNeverAnswersTheCallAfterTenMinutes)
{
    FarHost far;
    run("log " + path("log"));
    run("popmail trace 2");
    run(std::string("popmail addserver ") + FarHost::NAME + " pop3 ann anna secret");
    // Taken after addserver, because the server's entry outlives the calls.
    const std::string idle = resources();
    run(std::string("popmail kick ") + FarHost::NAME);
    advance(10 * 60'000 - 500);
    EXPECT_GT(far.syns(), 1U);
    EXPECT_THAT(read_file("log"), Not(HasSubstr("POP3 daemon exiting")));
    advance(1'000);
    EXPECT_THAT(read_file("log"), HasSubstr(" - POP3 Connect failed: Timeout\n"));
    advance(3'600'000);
    EXPECT_EQ(far.syns(), 0U);
    EXPECT_EQ(resources(), idle);

    far.come_back();
    run(std::string("popmail kick ") + FarHost::NAME);
    advance(10'000);
    EXPECT_EQ(server->connections, 1);
    EXPECT_THAT(read_file("spool/mail/ann.txt"), HasSubstr("From POP3@192.0.2.2 "));
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(PopClient, SendsNoQuitUnlessTheMailIsSafe)
{
    run("popmail addserver 127.0.0.1 pop3 ann anna secret");
    // Makes ann.txt a directory, so it cannot be opened. A POP3 server carries out DELE only at
    // QUIT, so withholding QUIT keeps the mail there.
    write_file("spool/mail/ann.txt/in-the-way", "");
    EXPECT_THAT(fetch(), HasSubstr("*** Unable to open"));
    EXPECT_THAT(server->heard, EndsWith("DELE 3\r\n"));

    run("popmail addserver 127.0.0.1 pop3 bob anna secret");
    // Message 1 has arrived by now but must not be stored: with no QUIT it stays on the server and
    // would come twice.
    replies["RETR 3"] = ScriptedServer::HANG_UP;
    fetch();
    EXPECT_THAT(files("spool/mail/*"), ElementsAre("ann.txt"));
}

TEST_F(PopClient, AServerMayBeDroppedDuringAFetch)
{
    run("popmail addserver 127.0.0.1 600 pop3 ann anna secret");
    write_file("spool/mail/ann.lck", "");
    fetch();
    run("popmail dropserver 127.0.0.1");
    EXPECT_EQ(run("popmail list"), "");
    remove("spool/mail/ann.lck");
    // Longer than the 600-second interval, so a timer that survived the drop would show as a
    // second connection.
    advance(900'000);
    EXPECT_EQ(server->connections, 1);
    EXPECT_THAT(server->heard, EndsWith("QUIT\r\n"));
}

TEST_F(PopClient, PollsOnlyWithinItsWindow)
{
    replies["STAT"] = "+OK 0 0\r\n";
    // A TZ offset is UTC minus local time. At 10:00 UTC this gives WEST10:20, and 10:00 - 10:20 is
    // 23:40.
    const civil_time utc = pc_utc_time(pc_calendar_now() + 20 * 60);
    setenv("TZ", txt_printf("WEST%d:%d", utc.hour, utc.minute).c_str(), 1);  // where it is 23:40
    tzset();
    run("popmail addserver 127.0.0.1 420 23:50-00:10 POP3 ann anna secret");
    EXPECT_EQ(run("popmail list"), "127.0.0.1                        (420/420 23:50-00:10) POP3 anna\n");
    run("popmail addserver 127.0.0.1 430 00:05-00:12 POP3 bob bob secret");
    advance(12 * 60'000);
    EXPECT_EQ(server->connections, 0);
    // Ends at 42 minutes. Every 7 minutes, ann's polls at 23:54, 00:01 and 00:08 fall inside the
    // window, those at 23:47 and 00:15 outside. Every 430 seconds, bob's only hit is 00:08:40.
    advance(30 * 60'000);
    EXPECT_EQ(server->connections, 3 + 1);
}

TEST_F(PopClient, AddserverComplaintsAndItsSecret)
{
    const std::pair<std::string, std::string> complaints[] = {
        {"addserver nowhere pop3 a b c", "Unknown host nowhere.\n"},
        {"addserver 127.0.0.1 60", "popmail: Missing protocol\n"},
        {"addserver 127.0.0.1 imap a b c", "unrecognized protocol 'imap'\n"},
        {"addserver 127.0.0.1 1:00-2:00 pop3 a b", "popmail: Missing password\n"},
        {"kick 127.0.0.1", "No such server enabled.\n"},
    };
    for (const auto& [words, complaint] : complaints)
        EXPECT_EQ(run("popmail " + words), complaint);

    EXPECT_EQ(console_mask_secrets("popmail addserver h 60 1:00-2:00 pop3 box user secret"),
              "popmail addserver h 60 1:00-2:00 pop3 box user *");
    // The last word is masked even with shortened commands and a word missing.
    EXPECT_EQ(console_mask_secrets("pop a h pop3 user secret"), "pop a h pop3 user *");
    EXPECT_EQ(console_mask_secrets("popmail kick h"), "popmail kick h");
}

}  // namespace
}  // namespace zav::test
