/*
 * Talks to the SMTP server as a caller on port 25 and checks its replies, the mail files, the
 * queued jobs and the log. SetUp() provides addresses for two hosts and starts the server; a test
 * then opens a Caller and often uses send() for a whole message, whose last reply tells whether
 * every copy was stored or queued. Some tests first put an obstacle into the spool, such as a lock
 * or a directory in place of a mail file. Others queue a job for the station itself, so that its
 * own client calls its own server.
 */
#include "console/settings.h"
#include "tests/mail/fixture.h"
#include "tests/support/deaf_caller.h"

namespace zav::test {
namespace {

using testing::ContainsRegex;
using testing::MatchesRegex;

class SmtpServer : public MailScenario {
protected:
    void SetUp() override
    {
        MailScenario::SetUp();
        write_file("domain.txt", "far.test. IN A 192.0.2.9\nother.test. IN A 192.0.2.10\n");
        run("start smtp");
    }

    // Gives the reply to the final dot.
    static std::string send(Caller& caller, const std::vector<std::string>& recipients, const std::string& text)
    {
        caller.say("MAIL FROM:<Joe@Far.test>");
        for (const std::string& recipient : recipients)
            EXPECT_EQ(caller.say("RCPT TO:<" + recipient + ">"), "250 Ok\r\n");
        EXPECT_EQ(caller.say("DATA"), "354 Enter mail, end with .\r\n");
        // `text` must be empty or end with a line end, or the dot would not stand alone and the
        // message would not be finished.
        return caller.say(text + ".");
    }
};

TEST_F(SmtpServer, Replies)
{
    write_file("alias", "# club x\nother y\n z\nclub ann,bob # carol\n\n# gone\n\tdan@far.test\nclub eve\nempty\n");
    write_file("spool/rewrite", "old ann\n");
    const std::string idle = resources();
    Caller caller(25);
    EXPECT_EQ(caller.greeting, "220 here.test SMTP ready\r\n");
    const std::pair<std::string, std::string> dialogue[] = {
        {"EHLO x", "500 Command unrecognized"},
        {"", "500 Command unrecognized"},
        {"HeLo x", "250 here.test, Share and Enjoy!"},
        {"NOOP", "250 Ok"},
        {"NOOP" + std::string(251, ' ') + "QUIT", "500 Command unrecognized"},
        {"HELP", "214-Commands:\r\n214-HELO NOOP MAIL QUIT RCPT HELP DATA RSET EXPN\r\n214 End"},
        {"MAIL FROM:joe", "501 Syntax error"},
        {"MAIL FROM:<joe\x1b[2J>", "501 Syntax error"},
        {"MAIL FROM:<>", "250 Ok"},
        {"DATA", "503 Need RCPT (recipient)"},
        {"RCPT TO:ann", "501 Syntax error"},
        {"RCPT TO:<../ann@here.test>", "550 <../ann> address unknown"},
        {"RCPT TO: <ann>", "250 Ok"},
        {"RSET", "250 Reset state"},
        {"DATA", "503 Need RCPT (recipient)"},
        {"EXPN", "501 Syntax error"},
        {"EXPN Club", "250-dan@far.test\r\n250-bob\r\n250 ann"},
        {"EXPN old", "250 ann"},
        {"EXPN empty", "550 No alias for <empty>"},
        {"QUIT", "221 Closing"},
    };
    for (const auto& [command, reply] : dialogue)
        EXPECT_EQ(caller.say(command), reply + "\r\n") << command;
    caller.hang_up();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }, 300'000));
}

TEST_F(SmtpServer, StoresLinesOfAnyLength)
{
    Caller caller(25);
    caller.say("HELO Far.test");
    // One leading dot is taken off, so ".." is stored as "." and ".x" as "x". ".From there" must
    // lose its dot before the test for "From ", or it would be stored without the ">". A carriage
    // return within a line is kept.
    const std::string text = "Subject: s\r\n\r\n..\r\n.x\r\nFrom here\r\n.From there\r\na\rb\r\n" + long_lines("\r\n");
    EXPECT_EQ(send(caller, {"annabella@here.test"}, text), "250 Sent\r\n");

    // The name is cut to eight characters: annabella becomes annabell.
    const std::string stored = read_file("spool/mail/annabell.txt");
    const size_t subject = stored.find("Subject");
    EXPECT_THAT(
        stored.substr(0, subject),
        MatchesRegex("From joe@far.test .{24}\nReceived: from far.test by here.test with SMTP\n\tid AA1 ; .*\n"));
    EXPECT_EQ(stored.substr(subject),
              "Subject: s\nApparently-To: annabell\n\n.\nx\n>From here\n>From there\na\rb\n" + long_lines("\n") + "\n");
    EXPECT_THAT(screen(), HasSubstr("New mail arrived for annabell from <joe@far.test>"));
    EXPECT_THAT(read_file("spool/mail.log"), EndsWith(" deliver: To: annabell From: joe@far.test\n"));
}

TEST_F(SmtpServer, AMessageCutOffByACrashDoesNotSwallowTheNext)
{
    // The old file ends in the middle of a line. Two line ends have to go in before the new
    // message, because its "From " line is known as a start only after a blank line.
    write_file("spool/mail/ann.txt", "From x\n\nhalf a li");
    Caller caller(25);
    send(caller, {"ann"}, "");
    EXPECT_THAT(read_file("spool/mail/ann.txt"), StartsWith("From x\n\nhalf a li\n\nFrom joe@far.test "));
}

TEST_F(SmtpServer, DropsAMessageThatIsNotFinished)
{
    Caller caller(25);
    caller.say("RCPT TO:<ann>\r\nDATA\r\nhalf");
    caller.hang_up();
    EXPECT_FALSE(exists("spool/mail/ann.txt"));
}

TEST_F(SmtpServer, SendsAwayAClientThatSaysNothingForFiveMinutes)
{
    // The second caller falls silent in the middle of a text. He too hears nothing at 295 seconds,
    // gets the 421 at 300, and his half message is not stored.
    for (const char* last_words : {"HELO there", "MAIL FROM:<a>\r\nRCPT TO:<ann>\r\nDATA\r\nhalf"}) {
        Caller caller(25);
        caller.say(last_words);
        advance(5 * 60'000 - 5'000);
        EXPECT_EQ(caller.heard(), "") << last_words;
        advance(5'000);
        EXPECT_EQ(caller.heard(), "421 here.test Timeout, closing channel\r\n") << last_words;
        EXPECT_EQ(caller.say("NOOP"), "") << last_words;
    }
    EXPECT_FALSE(exists("spool/mail/ann.txt"));
}

TEST_F(SmtpServer, ACallerWhoTakesNoReplyForFiveMinutesIsReset)
{
    const std::string idle = resources();
    const auto greeted = [] {
        DeafCaller caller(25);
        caller.say("HELO there");
        return caller;
    };
    expect_only_the_reader_kept({greeted, "NOOP\r\n"}, {greeted, "NOOP\r\n"}, 5 * 60'000);
    EXPECT_TRUE(eventually([&] { return resources() == idle; }, 300'000));
}

// A client who goes while a name server is asked about one of many recipients that it sent at once. After a reset
// nothing more that it sent is done; after a close the rest may be, since it came first.
TEST_F(SmtpServer, AClientWhoGoesIsNotKeptForTheNameServer)
{
    run("domain addserver 192.0.2.53");
    const std::string idle = sessions();
    std::string commands = "HELO x\r\nMAIL FROM:<a@far.test>";
    // Each host would need a question to the name server, and the first RCPT already waits for its
    // answer, so only HELO and MAIL get replies. ann and a complete message come last: her mail
    // file would show that the server had worked through all the rest.
    for (int host = 0; host < 20; ++host)
        commands += "\r\nRCPT TO:<u@h" + std::to_string(host) + ".slow.test>";
    commands += "\r\nRCPT TO:<ann>\r\nDATA\r\nSubject: s\r\n\r\ntext\r\n.";
    for (const sock_how end : {sock_how::both, sock_how::sending}) {
        Caller caller(25);
        EXPECT_EQ(caller.say(commands), "250 here.test, Share and Enjoy!\r\n250 Ok\r\n");
        caller.leave(end);
        EXPECT_TRUE(eventually([&] { return sessions() == idle; }, 5000));
        if (end == sock_how::both) {
            EXPECT_FALSE(exists("spool/mail/ann.txt"));
        }
    }
}

TEST_F(SmtpServer, AStationWithoutANameGivesTheAddressThatWasCalled)
{
    host_name.clear();
    Caller caller(25);
    EXPECT_THAT(caller.greeting, MatchesRegex("220 \\[[0-9.]+\\] SMTP ready\r\n"));
    EXPECT_THAT(caller.say("HELO far.test"), MatchesRegex("250 \\[[0-9.]+\\], Share and Enjoy!\r\n"));
    EXPECT_EQ(send(caller, {"ann"}, "Subject: s\r\n\r\nx\r\n"), "250 Sent\r\n");
    EXPECT_THAT(read_file("spool/mail/ann.txt"),
                testing::ContainsRegex("\nReceived: from far.test by \\[[0-9.]+\\] with"));
}

TEST_F(SmtpServer, QueuesOneJobForEachHostAndAReceiptForEachLocalCopy)
{
    Caller caller(25);
    send(caller, {"a@far.test", "b@other.test", "ann", "c%far.test"},
         "To: all\r\nReturn-Receipt-To: Bob <bob>\r\n\r\nbody\r\n");
    EXPECT_EQ(read_file("spool/mqueue/2.wrk"), "far.test\njoe@far.test\na@far.test\nc@far.test\n");
    EXPECT_EQ(read_file("spool/mqueue/3.wrk"), "other.test\njoe@far.test\nb@other.test\n");
    EXPECT_THAT(read_file("spool/mqueue/3.txt"), MatchesRegex("Received: by here.test .*<bob>\n\nbody\n"));
    EXPECT_THAT(read_file("spool/mail/bob.txt"),
                MatchesRegex("From  .{24}\nDate: .*\nMessage-Id: <4@here.test>\nFrom: MAILER-DAEMON@here.test "
                             ".Mail Delivery Subsystem.\nTo: bob\nSubject: Return receipt\n\n"
                             "  ===== Message header follows ====\nReceived: .*<bob>\n\n"));
    EXPECT_THAT(run("smtp list"), ContainsRegex("\n        3 +[0-9]+ ../.. ..:.. other.test {11}joe@far.test\n"));
}

TEST_F(SmtpServer, QueueModeLeavesEverythingToTheRouter)
{
    run("smtp mode queue");
    Caller caller(25);
    EXPECT_EQ(send(caller, {"a.b@here.test", "c@nowhere"}, "text\r\n"), "250 Sent\r\n");
    // One job holds both recipients, the last one first, and the station's own name is taken off
    // a.b. The domain file has no address for nowhere, yet this mode accepts it.
    EXPECT_EQ(read_file("spool/rqueue/2.wrk"), "From: joe@far.test\nTo: c@nowhere\nTo: a.b\n");
    EXPECT_THAT(read_file("spool/rqueue/2.txt"), EndsWith("\ntext\n"));
    EXPECT_THAT(read_file("spool/mail.log"), EndsWith(" rqueue job 2 From: joe@far.test\n"));
}

TEST_F(SmtpServer, AnyCopyThatCannotBeStoredGives452)
{
    write_file("spool/mqueue", "not a directory");
    write_file("spool/mail/bob.txt/in-the-way", "");
    write_file("spool/mail/carol.lck", "");
    Caller caller(25);
    for (const char* recipient : {"a@far.test", "bob", "carol"})
        EXPECT_EQ(send(caller, {recipient}, "text\r\n"), "452 Temp file write error\r\n") << recipient;
    EXPECT_THAT(files("spool/mail/*.lck"), ElementsAre("carol.lck"));
}

long copies(const std::string& mail_file)
{
    long count = 0;
    // The step past each hit is needed, or the search would find the same place for ever.
    for (size_t at = 0; (at = mail_file.find("Subject: new", at)) != mail_file.npos; ++at)
        ++count;
    return count;
}

// A sender told to try again later gives the message to every recipient once more.
TEST_F(SmtpServer, AMessageThatCannotBeStoredForEveryRecipientIsStoredForNone)
{
    const std::string old = "From joe Mon Jan  1 00:00:00 2024\nSubject: old\n\nold\n\n";
    // The copy for bob is the one that fails. He is first in one order and last in the other, so
    // the failure is met both before and after the other copies have been dealt with. carol's lock
    // is no failure, since her copy can be queued.
    const std::vector<std::vector<std::string>> orders{{"bob", "ann", "a@far.test", "carol", "ann"},
                                                       {"carol", "ann", "a@far.test", "bob"}};
    for (const std::vector<std::string>& recipients : orders) {
        write_file("spool/mail/ann.txt", old);
        write_file("spool/mail/carol.lck", "");
        write_file("spool/mail/bob.txt/in-the-way", "");
        Caller caller(25);
        EXPECT_EQ(send(caller, recipients, "Subject: new\r\n\r\nnew\r\n"), "452 Temp file write error\r\n");
        EXPECT_EQ(read_file("spool/mail/ann.txt"), old);
        EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("sequence.seq"));
        EXPECT_THAT(files("spool/mail/*.lck"), ElementsAre("carol.lck"));
        EXPECT_THAT(read_file("spool/mail.log"), Not(HasSubstr("job")));
        EXPECT_THAT(read_file("spool/mail.log"), Not(HasSubstr("deliver")));

        remove("spool/mail/bob.txt/in-the-way");
        EXPECT_TRUE(pc_remove_directory(path("spool/mail/bob.txt")));
        EXPECT_EQ(send(caller, recipients, "Subject: new\r\n\r\nnew\r\n"), "250 Sent\r\n");
        const std::string ann = read_file("spool/mail/ann.txt");
        EXPECT_THAT(ann, StartsWith(old));
        // ann is named twice in the first order and gets two copies, and one in the second.
        EXPECT_EQ(copies(ann), std::ranges::count(recipients, "ann"));
        EXPECT_EQ(copies(read_file("spool/mail/bob.txt")), 1);
        EXPECT_EQ(files("spool/mqueue/*.wrk").size(), 2);  // one for far.test, one that waits for carol's lock
        EXPECT_THAT(files("spool/mail/*.lck"), ElementsAre("carol.lck"));
        for (const std::string& job : files("spool/mqueue/*.*"))
            remove("spool/mqueue/" + job);
        remove("spool/mail/bob.txt");
        // The log of this successful round would break the next round's check that nothing was
        // delivered.
        remove("spool/mail.log");
    }
}

TEST_F(SmtpServer, ACopyForALockedMailFileWaitsInTheQueue)
{
    write_file("spool/mail/ann.lck", "");
    run("smtp timer 60");
    Caller caller(25);
    EXPECT_EQ(send(caller, {"ann"}, "\r\ntext\r\n"), "250 Sent\r\n");
    caller.hang_up();
    advance(600'000);
    // The timer has come round about ten times, and the job still has number 2. Had the server
    // accepted the copy and queued it anew each time, the number would have risen.
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("2.txt", "2.wrk", "sequence.seq"));
    EXPECT_EQ(read_file("spool/mqueue/2.wrk"), "here.test\njoe@far.test\nann\n");

    remove("spool/mail/ann.lck");
    advance(61'000);
    EXPECT_THAT(read_file("spool/mail/ann.txt"), EndsWith("\n\ntext\n\n"));
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("sequence.seq"));
}

TEST_F(SmtpServer, DoesNotOfferItselfWhatItCannotStoreOverAndOver)
{
    write_file("spool/mail/ann.txt/in-the-way", "");
    write_file("spool/mqueue/9.wrk", "here.test\njoe\nann\n");
    write_file("spool/mqueue/9.txt", "text\n");
    run("smtp kick");
    advance(60'000);
    // A message that the server takes in uses up a number, so "1" means that the job was offered
    // once in the whole minute and not again after the failure.
    EXPECT_EQ(read_file("spool/mqueue/sequence.seq"), "1");
    EXPECT_THAT(files("spool/mqueue/9.*"), ElementsAre("9.txt", "9.wrk"));
}

TEST_F(SmtpServer, MailThatGoesRoundInACircleIsReturned)
{
    write_file("alias", "ann ann@here.test\n");
    write_file("spool/mqueue/9.wrk", "here.test\njoe\nann\n");
    std::string text;
    // The alias sends ann's mail back to the station, which adds a Received line on each round: 97
    // + 3 = 100 brings the refusal. The same 97 lines stand in the body and must not count; with
    // 194 from the start, the message would come back before it had gone round three times.
    for (int hop = 0; hop < 97; ++hop)
        text += "Received: by somebody\n";
    write_file("spool/mqueue/9.txt", text + "\n" + text);
    run("smtp kick");
    advance(60'000);
    EXPECT_THAT(read_file("spool/mail/joe.txt"), ContainsRegex("<<< 554 Too many hops\n(.*by here.test with){3}"));
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("sequence.seq"));
}

TEST_F(SmtpServer, ShortOfMemory)
{
    Caller caller(25);
    const size_t before = mem_avail();
    for (int i = 0; i < 100; ++i)
        caller.say("RCPT TO:<" + std::string(200, 'x') + "@far.test>");
    // The hundred names have over 200 characters each, so at least 20'000 bytes must be in use.
    // RSET has to drop them, or ann would not be the first recipient below.
    EXPECT_LT(mem_avail(), before - 100 * 200);
    caller.say("RSET");

    // Free memory now counts as too low, whatever its amount. New callers are turned away, but a
    // session that is already open may still name one recipient, so that a message can get
    // through; the second is refused.
    mem_threshold = INT32_MAX;
    EXPECT_EQ(Caller(25).greeting, "421 System overloaded, try again later\r\n");
    EXPECT_EQ(caller.say("RCPT TO:<ann>"), "250 Ok\r\n");
    EXPECT_EQ(caller.say("RCPT TO:<bob>"), "452 Too many recipients\r\n");

    write_file("spool/mqueue/9.wrk", "here.test\njoe\nann\n");
    write_file("spool/mqueue/9.txt", "text\n");
    run("smtp timer 10");
    // The timer runs out about three times in these 30 seconds, and the job must stay untouched
    // until the threshold is lowered.
    advance(30'000);
    EXPECT_TRUE(exists("spool/mqueue/9.wrk"));
    mem_threshold = 0;
    EXPECT_TRUE(eventually([&] { return exists("spool/mail/ann.txt"); }));
}

}  // namespace
}  // namespace zav::test
