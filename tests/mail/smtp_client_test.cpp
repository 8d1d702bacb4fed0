/*
 * Runs the SMTP client against a scripted server on port 25 and checks what the server heard,
 * which job files stay in the spool and what mail comes back to the sender. A test sets the
 * replies, writes jobs with queue() and starts the client with kick(); the replies must be in
 * place before the client calls. The server's callback passes lines on to answer(), which follows
 * the session with two flags and takes differing replies from `exceptions`. Tests that need a
 * wholly silent server replace the callback itself.
 */
#include <map>

#include "console/settings.h"

#include "tests/mail/fixture.h"

namespace zav::test {
namespace {

class SmtpClient : public MailScenario {
protected:
    void SetUp() override
    {
        MailScenario::SetUp();
        run("log " + path("log"));
        server.emplace(25, [this](const std::string& line) {
            // A line without even a line end stands for the call itself, which wants a greeting.
            // It ends a text that an earlier connection left open, or no greeting would be sent. A
            // blank line of a message still has its line end here and does not count.
            in_text_ = in_text_ && !line.empty();
            return answer(std::string(txt_strip_line_end(line)));
        });
    }

    void TearDown() override
    {
        server.reset();
        MailScenario::TearDown();
    }

    // The recipients are tried from the last to the first.
    void queue(const std::string& job, const std::string& recipients, const std::string& text = "To: x\n\nbody\n",
               const std::string& host = "[127.0.0.1]")
    {
        // The job file holds the host, the sender, then one recipient a line, so `recipients`
        // needs a line end after each name, and "" makes a job owed to nobody.
        write_file("spool/mqueue/" + job + ".wrk", host + "\nann\n" + recipients);
        write_file("spool/mqueue/" + job + ".txt", text);
    }

    void kick()
    {
        run("smtp kick");
        advance(10'000);
    }

    // As a server that keeps to RFC 821 does, but for the `exceptions`; one that is empty is never answered.
    std::string answer(const std::string& line)
    {
        if (in_text_ && line != ".")
            return "";
        std::string reply = line == "DATA" ? (accepted_ ? "354 go" : "503 no recipients") : "250-fine\r\n250 ok";
        if (exceptions.contains(line))
            reply = exceptions[line];
        // DATA has used the flag by now, and any line but RCPT clears it. If b gets 550 and then a
        // gets 250, it is true and DATA is answered with 354; if both are refused, DATA gets 503.
        // An empty reply counts as a refusal, since reply[0] is then the terminating null.
        accepted_ = line.starts_with("RCPT") && (accepted_ || reply[0] == '2');
        in_text_ = reply[0] == '3';
        return reply == ScriptedServer::HANG_UP || reply.empty() ? reply : reply + "\r\n";
    }

    std::optional<ScriptedServer> server;
    // The key is a line of the client without its line end, and "" stands for the greeting; the
    // value is the whole reply.
    std::map<std::string, std::string> exceptions;

private:
    bool in_text_ = false;
    bool accepted_ = false;
};

class SmtpClientInEitherMode : public SmtpClient, public testing::WithParamInterface<const char*> {
    void SetUp() override
    {
        SmtpClient::SetUp();
        run(std::string("smtp batch ") + GetParam());
    }
};

// Both modes must meet the same expectations, down to the bytes that the server hears.
INSTANTIATE_TEST_SUITE_P(Batch, SmtpClientInEitherMode, testing::Values("off", "on"));

TEST_P(SmtpClientInEitherMode, SendsAllJobsForAnAddressOverOneConnection)
{
    // The two jobs write the same address with and without brackets and must still share a
    // connection. Leading dots are doubled, and a last line without an end gets one, as the final
    // dot has to stand alone.
    queue("1", "a@x\nb@x\n", ".\n.x\n" + long_lines("\n") + "no newline");
    queue("2", "c@x\n", "", "127.0.0.1");
    kick();
    EXPECT_EQ(server->heard,
              "HELO here.test\r\nMAIL FROM:<ann>\r\nRCPT TO:<b@x>\r\nRCPT TO:<a@x>\r\nDATA\r\n..\r\n..x\r\n" +
                  long_lines("\r\n") + "no newline\r\n.\r\nMAIL FROM:<ann>\r\nRCPT TO:<c@x>\r\nDATA\r\n.\r\nQUIT\r\n");
    EXPECT_THAT(files("spool/mqueue/*"), IsEmpty());
    EXPECT_THAT(read_file("log"), HasSubstr("SMTP sent job 1 To: b@x From: ann"));
}

TEST_P(SmtpClientInEitherMode, AJobStaysForThoseWhoAreStillOwedIt)
{
    const std::string a = "RCPT TO:<a>", b = "RCPT TO:<b>";
    // b is tried first. A 4xx reply keeps a recipient in the job; a 5xx reply takes him out and
    // returns the mail, so 450 for a and 550 for b leave "a\n" and give ann the transcript for b.
    // A refused final dot is listed under DATA. In the last case 4 + 251 = 255 characters precede
    // "250 ok": a client that read the reply in pieces of 255 could take the tail for success.
    const struct {
        std::map<std::string, std::string> exceptions;
        std::string left;
        std::string returned;  // the transcript
        bool logged_as_sent;
    } cases[] = {
        {{{a, "450 later"}}, "a\n", "", true},
        {{{b, "550-no\r\n550 never"}}, "", ">>> RCPT TO:<b>\n<<< 550-no\n<<< 550 never\n", true},
        {{{a, "450 later"}, {b, "450 later"}}, "a\nb\n", "", false},
        {{{a, "450 later"}, {b, "550 no"}}, "a\n", ">>> RCPT TO:<b>\n<<< 550 no\n", false},
        {{{a, "550 no"}, {b, "550 no"}, {"DATA", "354 go"}}, "", ">>> RCPT TO:<b>\n", false},
        {{{b, "550 no"}, {".", ScriptedServer::HANG_UP}}, "a\n", ">>> RCPT TO:<b>\n", false},
        {{{".", "451 later"}}, "a\nb\n", "", false},
        {{{".", "554 no"}}, "", ">>> DATA\n<<< 554 no\n", false},
        {{{a, "450 later"}, {".", "554 no"}}, "a\n", ">>> DATA\n<<< 554 no\n", false},
        {{{"MAIL FROM:<ann>", "553 no"}}, "", ">>> MAIL FROM:<ann>\n<<< 553 no\n", false},
        {{{"", "421 busy"}}, "a\nb\n", "", false},
        {{{".", "451 " + std::string(251, 'x') + "250 ok"}}, "a\nb\n", "", false},
    };
    int number = 0;
    for (const auto& expected : cases) {
        const std::string job = std::to_string(++number);
        SCOPED_TRACE("case " + job);
        exceptions = expected.exceptions;
        write_file("spool/mail/ann.txt", "");
        queue(job, "a\nb\n");
        kick();
        EXPECT_EQ(read_file("spool/mqueue/" + job + ".wrk"),
                  expected.left.empty() ? "" : "[127.0.0.1]\nann\n" + expected.left);
        // Two files are the job and its text; a third would be a lock that was not given back.
        EXPECT_EQ(files("spool/mqueue/" + job + ".*").size(), expected.left.empty() ? 0u : 2u);
        if (expected.returned.empty())
            EXPECT_EQ(read_file("spool/mail/ann.txt"), "");
        else
            EXPECT_THAT(read_file("spool/mail/ann.txt"),
                        HasSubstr("While talking to [127.0.0.1]:\n" + expected.returned));
        // The log grows over all cases. The space after the number keeps a search for job 1 from
        // finding job 12.
        EXPECT_EQ(read_file("log").find("sent job " + job + " ") != std::string::npos, expected.logged_as_sent);
        // A job that was left would otherwise go out during the next case.
        run("smtp kill " + job);
    }
}

TEST_P(SmtpClientInEitherMode, ADeferredJobDoesNotKeepBackTheNext)
{
    exceptions = {{"RCPT TO:<a>", "450 later"}};
    queue("1", "a\n");
    queue("2", "b\n");
    kick();
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("1.txt", "1.wrk"));
}

TEST_F(SmtpClient, NobodyIsCalledForAJobThatLacksItsTextOrItsRecipients)
{
    queue("1", "");
    queue("2", "a\n");
    remove("spool/mqueue/2.txt");
    kick();
    EXPECT_EQ(server->connections, 0);
}

TEST_F(SmtpClient, BatchModeDoesNotWaitForReplies)
{
    // Not even the greeting comes, so all that is heard was sent unasked. The client still stops
    // after DATA, as the text has to wait for the reply.
    server->answer = [](const std::string&) { return ""; };
    run("smtp batch on");
    queue("1", "a\n");
    kick();
    EXPECT_EQ(server->heard, "HELO here.test\r\nMAIL FROM:<ann>\r\nRCPT TO:<a>\r\nDATA\r\n");
}

TEST_F(SmtpClient, FailedMailGoesToErrorsToAndIsNeverLost)
{
    exceptions = {{"RCPT TO:<a>", "550 no"}};
    queue("9", "b\na\n", "Errors-To: bob\n\nFrom me\n");
    // A directory stands where bob's mail file belongs, so the failed mail cannot be returned. The
    // refused a must then stay in the job, while b, who has been served, is struck out.
    write_file("spool/mail/bob.txt/in-the-way", "");
    kick();
    EXPECT_EQ(read_file("spool/mqueue/9.wrk"), "[127.0.0.1]\nann\na\n");

    remove("spool/mail/bob.txt/in-the-way");
    pc_remove_directory(path("spool/mail/bob.txt"));
    kick();
    // Only a is left for this run, so DATA finds nobody accepted and its 503 joins the transcript.
    EXPECT_THAT(
        read_file("spool/mail/bob.txt"),
        EndsWith("To: bob\nSubject: Failed mail\n\n  ===== transcript follows =====\n\n"
                 "While talking to [127.0.0.1]:\n>>> RCPT TO:<a>\n<<< 550 no\n>>> DATA\n<<< 503 no recipients\n\n"
                 "  ===== Unsent message follows ====\nErrors-To: bob\n\n>From me\n\n"));

    // The empty second line means that there is no sender to tell, so the refused job is dropped
    // and no new mail is made.
    write_file("spool/mqueue/9.wrk", "[127.0.0.1]\n\na\n");
    write_file("spool/mqueue/9.txt", "a notice, which has no sender\n");
    kick();
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("sequence.seq"));
    EXPECT_THAT(files("spool/mail/*"), ElementsAre("bob.txt"));
}

TEST_F(SmtpClient, ARunThatWaitsForANameServerStopsNoTimer)
{
    run("domain addserver 192.0.2.53");
    queue("1", "a\n", "text\n", "slow.test");
    queue("2", "b\n");
    run("smtp timer 5");
    EXPECT_TRUE(eventually([&] { return !exists("spool/mqueue/2.wrk"); }));
    EXPECT_TRUE(eventually([&] { return screen().find("** smtp: Unknown address slow.test") != std::string::npos; },
                           3'600'000));
    EXPECT_TRUE(exists("spool/mqueue/1.wrk"));
}

// Each step has the time that RFC 5321 gives it, and then the job is free for the next run.
TEST_F(SmtpClient, GivesUpOnAServerThatStopsAnswering)
{
    const std::pair<std::string, i64> silences[] = {
        {"", 5}, {"HELO here.test", 5}, {"MAIL FROM:<ann>", 5}, {"RCPT TO:<a>", 5}, {"DATA", 2}, {".", 10},
    };
    queue("1", "a\n");
    int calls = 0;
    for (const auto& [step, minutes] : silences) {
        exceptions = {{step, ""}};
        kick();
        // kick() has already used 10 seconds. For a limit of 5 minutes the lock is thus seen at 10
        // + 280 = 290 seconds and must be gone at 310.
        advance(minutes * 60'000 - 20'000);
        EXPECT_THAT(files("spool/mqueue/*.lck"), ElementsAre("1.lck")) << step;
        advance(20'000);
        EXPECT_THAT(files("spool/mqueue/*.lck"), IsEmpty()) << step;
        EXPECT_EQ(server->connections, ++calls);
    }
    EXPECT_THAT(server->heard, Not(HasSubstr("QUIT")));
    EXPECT_TRUE(exists("spool/mqueue/1.wrk"));
    exceptions.clear();
    kick();
    EXPECT_THAT(files("spool/mqueue/*"), IsEmpty());
}

// As long as Postfix waits for a call to be answered, and then the job is free for the next run.
TEST_F(SmtpClient, GivesUpAHostThatNeverAnswersTheCallAfterThirtySeconds)
{
    FarHost far;
    const std::string idle = resources();
    queue("1", "a\n", "To: x\n\nbody\n", "[192.0.2.2]");
    // The ten seconds in kick() would blur the count: the client still waits at 29.5 seconds and
    // has given up at 30.5.
    run("smtp kick");
    advance(29'500);
    EXPECT_GT(far.syns(), 1U);
    EXPECT_THAT(files("spool/mqueue/*.lck"), ElementsAre("1.lck"));
    advance(1'000);
    EXPECT_THAT(files("spool/mqueue/*.lck"), IsEmpty());
    EXPECT_THAT(read_file("log"), HasSubstr(" - SMTP 192.0.2.2:smtp Connect failed: Timeout\n"));
    advance(3'600'000);
    EXPECT_EQ(far.syns(), 0U);
    EXPECT_EQ(resources(), idle);

    far.come_back();
    kick();
    EXPECT_EQ(server->connections, 1);
    EXPECT_THAT(server->heard, HasSubstr("RCPT TO:<a>\r\n"));
    EXPECT_THAT(files("spool/mqueue/*"), IsEmpty());
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(SmtpClient, AStationWithoutANameGivesItsAddress)
{
    host_name.clear();
    exceptions = {{"RCPT TO:<a>", "550 no"}};
    queue("1", "a\nann\n");
    kick();
    EXPECT_THAT(server->heard, StartsWith("HELO [127.0.0.1]\r\n"));
    EXPECT_THAT(read_file("spool/mail/ann.txt"),
                testing::ContainsRegex("\nMessage-Id: <[0-9]+@\\[[0-9.]+\\]>\n"
                                       "From: MAILER-DAEMON@\\[[0-9.]+\\] \\(Mail Delivery Subsystem\\)\n"));
}

TEST_F(SmtpClient, KickMaxclientsAndKill)
{
    server->answer = [](const std::string&) { return ""; };
    queue("1", "a\nb\n");
    queue("2", "c\n", "text\n", "192.0.2.9");
    EXPECT_EQ(run("smtp kick nowhere"), "Unknown host nowhere\n");
    run("smtp kick 192.0.2.8");
    EXPECT_THAT(files("spool/mqueue/*.lck"), IsEmpty());

    run("smtp maxclients 1");
    kick();
    kick();
    EXPECT_EQ(server->connections, 1);
    // L marks the locked job; job 2 has none, as the one client allowed is busy. The size is that
    // of the text: "To: x\n\nbody\n" has 6 + 1 + 5 = 12 characters and "text\n" has 5.
    EXPECT_THAT(run("smtp list"), testing::ContainsRegex("\nL       1      12 .*ann\n\\s+a b \n        2       5 "));

    for (const char* key : {"no\n", "y\n"}) {
        EXPECT_EQ(files("spool/mqueue/1.*").size(), 3u);
        // run() does not return before its question is answered, so another process has to type
        // the key a second later. The count of three files (job, text and lock) at the start of
        // the second round shows that "no" removed nothing.
        proc_create("operator", 512, [this, key] {
            proc_pause(1000);
            type(key);
        });
        EXPECT_THAT(run("smtp kill 1"), HasSubstr("Warning, job is locked by SMTP. Remove (y/n)? "));
    }
    EXPECT_THAT(files("spool/mqueue/1.*"), IsEmpty());
    EXPECT_EQ(run("smtp kill 1"), "Job id 1 not found\n");
}

}  // namespace
}  // namespace zav::test
