/*
 * Drives mail forwarding between the station and a neighbouring BBS, in both directions of
 * calling. In most tests `mbox kick` makes the station call a `ScriptedServer`, whose answers come
 * from a `Neighbour`; in others a caller logs in over telnet, or a hand-made AX.25 peer answers on
 * a simulated radio link. The tests then compare what the neighbour heard, the area files, the log
 * and the open sessions. The rule behind most of them is that a message leaves its area, or is
 * marked as forwarded, after the other side has taken it, and otherwise stays for the next call.
 */
#include "mail/mailbox/forward.h"

#include "tests/ax25/radio.h"
#include "tests/mail/fixture.h"
#include "tests/support/deaf_caller.h"

namespace zav::test {
namespace {

constexpr u16 BBS_PORT = 2323;

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
// The routing lines expected below draw on this: `AA17` becomes `#:17`, and the date becomes
// `261205/1613z`.
const std::string RECEIVED =
    "Received: from a.test by here.test with SMTP\n\tid AA17 ; Sat, 05 Dec 2026 16:13:51 UTC\n";

std::string stored(const std::string& headers, const std::string& body = "text\n")
{
    return "From joe@a.test Sat Dec  5 16:13:51 2026\n" + headers + '\n' + body + '\n';
}

std::string letter(const std::string& subject, const std::string& to = "ann@n0bbb")
{
    return stored(RECEIVED + "From: joe@a.test\nTo: " + to + "\nMessage-Id: <" + subject +
                  "@a.test>\nSubject: " + subject + '\n');
}

// The other end of a forwarding call.
struct Neighbour {
    std::string greeting = "[XYZ-1.0-H$]\r\nHello\r\n>\r\n";
    std::string verdict = "OK";
    std::vector<std::string> mail;  // what it answers to each "F>" or "OK", before "*** Done"
    // Counts down with each answer, the greeting included, and hangs up when it is 0. Starting at
    // -1 it moves away from 0 and never cuts the call.
    int lines_before_cut = -1;
    std::optional<std::string> silent_from;  // the line after which it says nothing more
    int taken = 0;
    bool in_text = false;

    std::string answer(const std::string& line)
    {
        if (lines_before_cut-- == 0)
            return ScriptedServer::HANG_UP;
        // Once the awaited line has come, the empty string stands for silence from then on. A
        // neighbour created with the empty string does not even greet.
        if (line == silent_from)
            silent_from = "";
        if (silent_from == "")
            return "";
        if (line.empty())
            return greeting;
        // This comes before the test for `S`, since a line of the message may begin with that
        // letter too.
        if (in_text) {
            in_text = line != "/EX\r\n";
            // Adds one when `/EX` has just ended the text, and nothing for the lines before it.
            taken += !in_text;
            return in_text ? "" : "Stored\r\nN0BBB>\r\n";
        }
        if (line.starts_with('S')) {
            in_text = verdict == "OK";
            // After `OK` the station sends the text at once. After a refusal it gets a prompt, so
            // that it can go on to its next offer.
            return verdict + (in_text ? "\r\n" : "\r\n>\r\n");
        }
        // The identifier is answered with a prompt. Login lines and replies such as `No messages`
        // get nothing, as the station does not wait after them.
        if (line != "F>\r\n" && line != "OK\r\n")
            return line.starts_with('[') ? ">\r\n" : "";
        if (mail.empty())
            return "*** Done\r\n";
        std::string next = mail.front();
        mail.erase(mail.begin());
        return next;
    }
};

class Forward : public MailScenario {
protected:
    void SetUp() override
    {
        MailScenario::SetUp();
        run("ax25 mycall n0aaa-2");
        run("log " + path("log"));
        write_file("spool/areas", "news  Bulletins\n");
        neighbours("n0bbb\n" + CALL + "n0bbb\nnews\n---\n");
        // The script looks at `bbs` at each line, so a test can replace the neighbour's state
        // between calls without starting the server again.
        server.emplace(BBS_PORT, [this](const std::string& line) { return bbs.answer(line); });
    }

    void TearDown() override
    {
        // The server owns a process and sockets of the station, so it goes before the base class
        // takes the station down.
        server.reset();
        MailScenario::TearDown();
    }

    void neighbours(const std::string& text) const { write_file("spool/forward.bbs", text); }
    void area(const std::string& name, const std::string& text) const
    {
        write_file("spool/mail/" + name + ".txt", text);
    }
    std::string area(const std::string& name) const { return read_file("spool/mail/" + name + ".txt"); }

    // One pass, and what the neighbour heard, with LF line ends.
    std::string call()
    {
        run("mbox kick");
        EXPECT_TRUE(eventually([] { return mbx_sessions.empty(); }));
        // Gives the server time to notice the end of the call, so that `heard` and `endings` are
        // complete.
        advance(1000);
        std::string heard = std::exchange(server->heard, {});
        std::erase(heard, '\r');
        return heard;
    }

    // The next call takes the message that waits, once, and leaves nothing behind.
    void expect_the_next_call_to_deliver(const std::string& idle)
    {
        bbs = {};
        // Some tests put a script of their own here, which would otherwise answer this call too.
        server->answer = [this](const std::string& line) { return bbs.answer(line); };
        call();
        EXPECT_EQ(bbs.taken, 1);
        EXPECT_EQ(area("n0bbb"), "");
        EXPECT_TRUE(eventually([&] { return resources() == idle; }));
    }

    const std::string CALL = "tcp 127.0.0.1 2323\n";
    Neighbour bbs;
    std::optional<ScriptedServer> server;
};

TEST_F(Forward, ACallFromLoginToDone)
{
    for (const char* setting : {"haddress #ne.usa", "fwdinfo zav", "qth Springfield", "zipcode 01101"})
        run(std::string("mbox ") + setting);
    // The hours 2423 keep `other` from being called, while 0023 takes in the whole day. Lines with
    // a dot ahead of the first area are the login: `.n0aaa` sends the name and `.` an empty line.
    // `.late` follows an area and is not sent.
    neighbours("\nother 2423\n" + CALL + "news\n-\n\nN0BBB 0023\n\n" + CALL + ".n0aaa\n.\nn0bbb\n.late\nnews\n");
    // `Status: R` marks a message already read; it is not offered and stays behind in the area.
    const std::string seen = stored("From: joe@a.test\nTo: ann\nStatus: R\n");
    area("n0bbb", letter("one") + seen);
    area("news", letter("two", "all@eu"));
    // The replies to the station's `F>`, `OK` and `F>` in turn: an offer, the text of that
    // message, and a command that is no offer, which it answers with `No messages`.
    bbs.mail = {"SP JOE < ANN\r\n", "Reply\r\nThanks\r\n/EX\r\n", "r 1\r\n"};

    const std::string routing = "R:261205/1613z @:N0AAA.#NE.USA [zav] Springfield #:17 Z:01101\n";
    EXPECT_EQ(call(), "n0aaa\n\n[ZAV-H$]\n"
                      "SP ANN @ N0BBB < JOE \none\n" +
                          routing +
                          "\ntext\n\n/EX\n"
                          "SB ALL @ EU < JOE $TWO_A.TEST\ntwo\n" +
                          routing +
                          "\ntext\n\n/EX\n"
                          "F>\nOK\nF>\nNo messages\nF>\n");
    // The personal message is gone once delivered. The bulletin stays for others to read and
    // forward, with a mark that names this neighbour.
    EXPECT_EQ(area("n0bbb"), seen);
    EXPECT_THAT(area("news"), HasSubstr("X-Forwarded-To: N0BBB\n"));
    EXPECT_EQ(files("spool/mqueue/*.txt").size(), 1U);
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX bbs mail sent: SB ALL @ EU < JOE $TWO_A.TEST \n"));

    // Nothing is left to forward, so the station does not even connect.
    EXPECT_EQ(call(), "");
    EXPECT_EQ(server->connections, 1);
}

TEST_F(Forward, TheOfferIsMadeFromTheHeader)
{
    const std::string plain = "[XYZ-1.0-$]\r\n>\r\n";
    // Without `H` in the greeting the destination is cut at its first dot, and names are cut to
    // six characters: `n0c.usa` gives `N0C` and `faraway` gives `FARAWA`. `everyone` is too long
    // for an addressee, so the area's name is used. The identifier is the id with `_` for `@`, at
    // most twelve characters, or just the part before `@` if the host ends in `.bbs`. The byte
    // 0xFF goes out twice, as in Telnet data. The mark for `n0bbbb` must not be taken for one for
    // `n0bbb`.
    const struct {
        std::string headers, area_line, greeting, offer;
    } cases[] = {
        {"To: ann%n0ccc.#ne.usa@gate\n", "news", bbs.greeting, "SB ANN @ N0CCC.#NE.USA < JOSEPH "},
        {"To: ann@n0c.usa\n", "news", plain, "SB ANN @ N0C < JOSEPH "},
        {"To: ann@faraway\n", "news", plain, "SB ANN @ FARAWA < JOSEPH "},
        {"To: Ann <ann>\nX-BBS-Msg-Type: T\n", "news", plain, "ST ANN @ ANN < JOSEPH "},
        {"To: everyone@eu\n", "news", plain, "SB NEWS @ NEWS < JOSEPH "},
        {"To: all\n", "news \tall@usa.noam", bbs.greeting, "SB ALL@USA.NOAM < JOSEPH "},
        {"To: all\n", "news all@usa.noam", plain, "SB ALL@USA < JOSEPH "},
        {"To: all\nMessage-Id: <7_n0ccc@n0ccc.BBS>\n", "news", plain, "SB ALL @ ALL < JOSEPH $7_N0CCC"},
        {"To: all\nMessage-Id: <123456@long.example>\n", "news", plain, "SB ALL @ ALL < JOSEPH $123456_LONG."},
        {"To: all\nMessage-Id: <1\xff@x.bbs>\n", "news", plain, "SB ALL @ ALL < JOSEPH $1\xff\xff"},
        {"To: a@b\rk 1\nX-Forwarded-To: n0bbbb\n", "news", plain, "SB A @ B < JOSEPH "},
    };
    // A refusal that does not begin with `NO` leaves the bulletin unmarked, so the exchange ends
    // after the offer.
    bbs.verdict = "Later";
    for (const auto& [headers, area_line, greeting, offer] : cases) {
        neighbours("n0bbb\n" + CALL + area_line + '\n');
        area("news", stored("From: Jo <josephine%x.bbs@a.test>\n" + headers));
        bbs.greeting = greeting;
        EXPECT_EQ(call(), "[ZAV-H$]\n" + offer + "\nF>\n");
    }
}

TEST_F(Forward, TheRoutingLineHasTheTimeOfArrivalInUtcOrElseThePresent)
{
    const auto routing_date = [this](const std::string& received) {
        // The body holds a line that looks like the end of a `Received` header. Its date must not
        // be used, whatever the header lacks.
        area("n0bbb", stored(received + "From: joe\nTo: ann\n", "first\nid AA5 ; Sat, 05 Dec 2026 16:13:51\n"));
        const std::string heard = call();
        EXPECT_THAT(heard, HasSubstr(" Z:\n\nfirst\nid AA5 ;"));
        return heard.substr(heard.find("R:") + 2, 12);
    };
    // The first number is the station's offset, which is used in place of the zone's name: 01:10
    // less two hours is 23:10 on the day before, here 29 February of a leap year. In the third
    // case the year 126 counts from 1900 and so means 2026.
    const std::tuple<int, const char*, const char*> cases[] = {
        {2, "Sun, 1 Mar 92 01:10:00 MET", "920229/2310z"},
        {2, "Sat, 01 JAN 00 01:10:00 MET", "991231/2310z"},
        {0, "Sat, 05 Dec 126 16:13:51 UTC", "261205/1613z"},
        {-5, "Thu, 31 Dec 2026 22:05:00 -0500", "270101/0305z"},
    };
    for (const auto& [utc, date, expected] : cases) {
        run("mbox utc " + std::to_string(utc));
        EXPECT_EQ(routing_date("Received: by here.test\n\tid AA1 ; " + std::string(date) + '\n'), expected);
    }

    const auto now = [] {
        const civil_time t = pc_utc_time(pc_calendar_now());
        return txt_printf("%02d%02d%02d/%02d%02dz", t.year % 100, t.month, t.day, t.hour, t.minute);
    };
    for (const char* received : {"", "Received: by x\n", "Received: by x\n\t; Sat, 05 Foo 2026 16:13:51 UTC\n"}) {
        // The minute may turn during the call, so the time before it and the time after it are
        // both accepted.
        const std::string earliest = now();
        const std::string date = routing_date(received);
        EXPECT_THAT(date, testing::AnyOf(earliest, now()));
    }
}

TEST_F(Forward, SmtptooAddsHeaderLinesAndNoTextCanEndTheMessageEarly)
{
    run("mbox smtptoo on");
    const std::string headers =
        "From: joe\nTo: ann,\n bob\nDate: today\nReceived: earlier\nX-Note: a\n b\nSubject: s\n";
    // If the text is read in pieces of `MAIL_PIECE` bytes, `/ex` stands first in a piece, though
    // not in a line. It must go out with no space before it.
    const std::string tail = std::string(MAIL_PIECE, 'x') + "/ex\n";
    // Lines that consist of `/ex` in any case, or begin with the bytes 0x1A or 0x01, get a space
    // in front so that they cannot act as commands; `/example` is left as it is. The `/ex` after a
    // bare CR gets one too, since the receiver may take the CR for a line end.
    area("n0bbb", stored("X-Early: 1\n" + RECEIVED + headers, "/Ex\n/example\n\x1a\n\x01\na\r/ex\n\xff\n" + tail) +
                      stored(headers.substr(0, headers.find("Received"))));
    const std::string heard = call();
    // `To` with its continuation line, `Date`, `Subject`, `X-Early` and the newest `Received` are
    // left out. The first line that does go is marked with `>`.
    EXPECT_THAT(heard, HasSubstr("#:17 Z:\n>From: joe\nReceived: earlier\nX-Note: a\n b\n\n"
                                 " /Ex\n/example\n \x1a\n \x01\na /ex\n\xff\xff\n" +
                                 tail + "\n/EX\n"));
    EXPECT_THAT(heard, HasSubstr("#:0 Z:\n>From: joe\n\ntext\n\n/EX\n"));
}

TEST_F(Forward, OurRoutingLineGoesOnTopOfThoseBeforeIt)
{
    const std::string earlier = "R:261201/1200z @:N0CCC.#X\nR:261130/1100z @:N0DDD\n";
    for (const char* smtptoo : {"off", "on"}) {
        run(std::string("mbox smtptoo ") + smtptoo);
        area("n0bbb", stored(RECEIVED + "From: joe\nTo: ann\nX-Note: a\n", earlier + "\ntext\n"));
        const std::string header = smtptoo == std::string("on") ? ">From: joe\nX-Note: a\n" : "";
        // The earlier routing lines must follow ours directly, so the header lines come below them
        // and not between.
        EXPECT_THAT(call(), HasSubstr(" Z:\n" + earlier + header + "\ntext\n\n/EX\n")) << smtptoo;
    }
}

TEST_F(Forward, ABbsThatAnotherSessionServesIsOfferedNothingOnItsF)
{
    write_file("ftpusers", "n0bbb secret / 8192\n");
    run("start telnet");
    area("n0bbb", letter("one"));
    // With no greeting the station's own call stays open and keeps hold of this BBS. Offering the
    // message to the peer that logs in as well could deliver it twice.
    bbs.greeting = "";
    run("mbox kick");
    advance(1000);
    EXPECT_EQ(server->connections, 1);

    Caller peer(23);
    for (const char* line : {"n0bbb", "secret", "[XYZ-H$]"})
        peer.say(line);
    EXPECT_THAT(peer.say("F>"), StartsWith("*** Done\r\n"));
    peer.hang_up();
    EXPECT_EQ(area("n0bbb"), letter("one"));
}

TEST_F(Forward, MarksThatCannotBeWrittenAreLogged)
{
    area("n0bbb", letter("one"));
    // The lock file keeps the area from being rewritten. The neighbour has taken the message by
    // then, so the failure can just be logged, and the message stays in the area.
    write_file("spool/mail/n0bbb.lck", "");
    run("mbox kick");
    EXPECT_TRUE(eventually([] { return mbx_sessions.empty(); }, 300'000));
    EXPECT_EQ(bbs.taken, 1);
    EXPECT_THAT(read_file("log"),
                testing::ContainsRegex("MBOX marks not written to .*/n0bbb.txt: .*/n0bbb.lck is in the way"));
    EXPECT_EQ(area("n0bbb"), letter("one"));
}

TEST_F(Forward, OnlyABulletinIsSettledByARefusal)
{
    area("n0bbb", letter("one"));
    area("news", letter("two"));
    // `Busy` settles nothing. `NO` settles the bulletin, so the third call offers just the
    // personal message, which survives both refusals.
    bbs.verdict = "Busy";
    call();
    EXPECT_EQ(area("news"), letter("two"));
    bbs.verdict = "NO - have it";
    call();
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX bbs mail refused: SB ANN @ N0BBB < JOE $TWO_A.TEST"));
    EXPECT_EQ(call(), "[ZAV-H$]\nSP ANN @ N0BBB < JOE \nF>\n");
    EXPECT_EQ(area("n0bbb"), letter("one"));
}

TEST_F(Forward, APeerWithNoIdentifierGetsTheMailWhateverItAnswersAndIsAskedForNone)
{
    area("news", letter("two"));
    server->answer = [](const std::string& line) {
        // The answer to the `S` line is not `OK`, yet the subject and text follow: without an
        // identifier in the greeting, any line counts as consent. The station then sends neither
        // its own identifier nor `F>`.
        return line.empty() || line == "/EX\r\n" ? ">\r\n" : line.starts_with('S') ? "Now the subject\r\n" : "";
    };
    EXPECT_THAT(call(), testing::AllOf(StartsWith("SB ANN @ N0BBB < JOE \ntwo\n"), EndsWith("/EX\n")));
    EXPECT_THAT(area("news"), HasSubstr("X-Forwarded-To: n0bbb\n"));
}

TEST_F(Forward, ALinkCutAtAnyLineLosesNothing)
{
    bool finished = false;
    // Cuts the call before the first answer, then after one, after two and so on, until a whole
    // call fits in before the cut.
    for (int cut = 0; !finished; ++cut) {
        SCOPED_TRACE(cut);
        area("n0bbb", letter("one") + letter("two"));
        area("news", letter("three"));
        bbs = {.lines_before_cut = cut};
        call();
        // At the cut the counter goes from 0 to -1, so a value of 0 or more means that the call
        // ended by itself.
        finished = bbs.lines_before_cut >= 0;
        // Messages go in order, `one` and `two` from the private area and then `three` from the
        // bulletins, so the count taken tells exactly which must be left.
        EXPECT_EQ(area("n0bbb"), (bbs.taken < 1 ? letter("one") : "") + (bbs.taken < 2 ? letter("two") : ""));
        EXPECT_EQ(area("news") == letter("three"), bbs.taken < 3);
        EXPECT_THAT(files("spool/mail/*.lck"), IsEmpty());
    }
    EXPECT_EQ(bbs.taken, 3);
}

TEST_F(Forward, ABbsThatCallsGetsItsMailAfterAskingAndKeepsItOnlyByItsPrompt)
{
    write_file("ftpusers", "n0bbb secret / 8192\n");
    run("start telnet");
    area("n0bbb", letter("one") + letter("two"));
    const auto ask = [](Caller& peer, const char* identifier) {
        for (const char* line : {"n0bbb", "secret", identifier})
            peer.say(line);
        return peer.say("F>");
    };

    Caller first(23);
    EXPECT_EQ(ask(first, "[XYZ-H$]"), "SP ANN @ N0BBB < JOE \r\n");
    EXPECT_THAT(first.say("OK"), StartsWith("one\r\nR:"));
    // This prompt confirms `one` and brings the offer of `two`. The text of `two` is then sent,
    // but the peer hangs up without another prompt, so `two` must be kept.
    first.say("F>");
    EXPECT_THAT(first.say("OK"), EndsWith("/EX\r\n"));
    // Kicked while the BBS is connected, the station must not call it as well.
    run("mbox kick");
    first.hang_up();
    EXPECT_EQ(server->connections, 0);
    EXPECT_EQ(area("n0bbb"), letter("two"));

    Caller second(23);
    ask(second, "[RLI-19-H$]");
    second.say("OK");
    EXPECT_THAT(second.say("F>"), StartsWith("*** Done\r\nThank you n0bbb"));
    EXPECT_FALSE(exists("spool/mail/n0bbb.txt"));
}

// The station has called, and waits for the neighbour at some step of the exchange.
TEST_F(Forward, ANeighbourThatFallsSilentIsGivenUpAfterTenMinutesAndCalledAgain)
{
    constexpr i64 LIMIT_MS = 10 * 60'000;
    const std::string idle = resources();
    // In the last case the message has been stored before the silence, so it must be gone although
    // the call times out.
    const struct {
        const char* last_heard;
        bool taken;
    } cases[] = {
        {"", false},                           // its greeting
        {"[ZAV-H$]\r\n", false},               // the prompt after our identifier
        {"SP ANN @ N0BBB < JOE \r\n", false},  // the answer to the S line
        {"/EX\r\n", false},                    // the prompt after the message
        {"F>\r\n", true},                      // its own mail
    };
    for (const auto& [last_heard, taken] : cases) {
        SCOPED_TRACE(last_heard);
        area("n0bbb", letter("one"));
        bbs = {.silent_from = last_heard};
        run("mbox kick");
        // Stops half a second short of the limit, and the next step goes half a second past it, so
        // the session must end within that second.
        advance(LIMIT_MS - 500);
        EXPECT_EQ(mbx_sessions.size(), 1U);
        advance(1'000);
        EXPECT_TRUE(mbx_sessions.empty());
        EXPECT_EQ(server->endings.back(), "Reset/Refused");
        EXPECT_EQ(area("n0bbb"), taken ? "" : letter("one"));
    }
    EXPECT_EQ(server->connections, 5);
    EXPECT_EQ(count_of(read_file("log"), "MBOX forwarding with n0bbb timed out\n"), 5U);

    area("n0bbb", letter("one"));
    expect_the_next_call_to_deliver(idle);
}

TEST_F(Forward, ANeighbourThatTakesItsTimeWithinTheLimitIsServed)
{
    for (const i64 delay : {4 * 60'000 + 50'000, 9 * 60'000 + 50'000}) {
        area("n0bbb", letter("one"));
        bbs = {};
        server->answer = [this, delay](const std::string& line) {
            if (line.starts_with('S'))
                proc_pause(delay);
            return bbs.answer(line);
        };
        run("mbox kick");
        // The second argument lets the wait outlast the delay by a minute.
        EXPECT_TRUE(eventually([] { return mbx_sessions.empty(); }, delay + 60'000));
        EXPECT_EQ(bbs.taken, 1) << delay;
        EXPECT_EQ(area("n0bbb"), "");
    }
    EXPECT_THAT(read_file("log"), Not(HasSubstr("timed out")));
}

// It takes the S line, and then none of the message.
TEST_F(Forward, ANeighbourWhoseWindowStaysShutIsGivenUpAfterTenMinutes)
{
    const std::string idle = resources();
    area("n0bbb", stored(RECEIVED + "From: joe\nTo: ann@n0bbb\nSubject: big\n", std::string(200'000, 'x') + '\n'));
    std::optional<i64> deaf_since;
    server->answer = [&](const std::string& line) {
        // `in_text` is set by the answer to the `S` line, so this is the first line of the
        // message. The pause reads nothing more, and 200'000 bytes are too many for the connection
        // to hold, so the station gets stuck while sending.
        if (bbs.in_text && !deaf_since) {
            deaf_since = pc_clock_ms();
            proc_pause(11 * 60'000);
            return std::string(ScriptedServer::HANG_UP);
        }
        return bbs.answer(line);
    };
    run("mbox kick");
    ASSERT_TRUE(eventually([&] { return deaf_since.has_value(); }));
    // The limit runs from the moment the neighbour stopped reading, not from the kick, so the
    // steps are measured from `deaf_since`.
    advance(*deaf_since + 10 * 60'000 - 500 - pc_clock_ms());
    EXPECT_EQ(mbx_sessions.size(), 1U);
    advance(1'000);
    EXPECT_TRUE(mbx_sessions.empty());
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX forwarding with n0bbb timed out\n"));
    EXPECT_THAT(area("n0bbb"), HasSubstr("Subject: big\n"));

    // The script sleeps for eleven minutes; it must wake before it can see how its connection
    // ended.
    advance(2 * 60'000);
    EXPECT_EQ(server->endings.back(), "Reset/Refused");
    expect_the_next_call_to_deliver(idle);
}

TEST_F(Forward, ANeighbourThatNeverAnswersTheCallIsGivenUpAfterTenMinutes)
{
    FarHost far;
    neighbours("n0bbb\ntcp 192.0.2.2 2323\nn0bbb\n");
    area("n0bbb", letter("one"));
    // Taken after the extra interface and route have been set up, so that they are not counted as
    // left behind.
    const std::string idle = resources();
    run("mbox kick");
    advance(10 * 60'000 - 500);
    EXPECT_EQ(mbx_sessions.size(), 1U);
    EXPECT_GT(far.syns(), 1U);
    advance(1'000);
    EXPECT_TRUE(mbx_sessions.empty());
    EXPECT_THAT(read_file("log"), HasSubstr(" - MBOX forward failed: Timeout errno 17\n"));
    // An hour without a SYN shows that the abandoned connection is no longer trying behind the
    // session's back.
    advance(3'600'000);
    EXPECT_EQ(far.syns(), 0U);
    EXPECT_EQ(resources(), idle);

    // The station now has this address itself, so the scripted server, which listens on any
    // address, takes the next call.
    far.come_back();
    expect_the_next_call_to_deliver(idle);
}

// A BBS that has called is held to the limit once it has given its identifier, and a user is not.
TEST_F(Forward, ABbsThatCallsAndFallsSilentIsGivenUpButAUserIsNot)
{
    write_file("ftpusers", "n0bbb secret / 8192\nann pw / 0\n");
    run("start telnet");
    area("n0bbb", letter("one"));
    const std::string idle = resources();

    DeafCaller user(23);
    user.say("ann");
    user.say("pw");
    DeafCaller peer(23);
    // The peer sends part of a message and no `/EX`. When it is given up, that half must be
    // neither queued nor put in `ann`'s mailbox.
    for (const char* line : {"n0bbb", "secret", "[XYZ-H$]", "SP ANN < JOE", "Half", "a message"})
        peer.say(line);
    advance(10 * 60'000 - 500);
    EXPECT_TRUE(peer.connected());
    advance(1'000);
    EXPECT_TRUE(peer.was_reset());
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX forwarding with n0bbb timed out\n"));
    EXPECT_THAT(files("spool/mqueue/*.wrk"), IsEmpty());
    EXPECT_FALSE(exists("spool/mail/ann.txt"));
    advance(20 * 60'000);
    EXPECT_TRUE(user.connected());
    user.hang_up();
    peer.hang_up();

    EXPECT_EQ(area("n0bbb"), letter("one"));
    expect_the_next_call_to_deliver(idle);
}

TEST_F(Forward, TheTimerCallsEachBbsOnceAtATimeAndOnlyInItsWindow)
{
    area("n0bbb", letter("one"));
    // A window of one hour, half a day away, so the 130 seconds below cannot reach it although the
    // timer runs out twice.
    const int later = (pc_local_time(pc_calendar_now()).hour + 12) % 24;
    neighbours(txt_printf("n0bbb %02d%02d\n", later, later) + CALL + "n0bbb\n");
    run("mbox timer 60");
    EXPECT_EQ(run("mbox timer"), "Forwarding timer: 60/60\n");
    advance(130'000);
    EXPECT_EQ(server->connections, 0);

    neighbours("n0bbb\ntcp 127.0.0.1 9\nn0bbb\n");
    advance(61'000);
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX forward failed: Reset/Refused errno 9\n"));

    // Two entries name the same BBS, and the empty greeting keeps the first call open. Neither the
    // second entry nor later rounds of the timer may start another session.
    neighbours("n0bbb\n" + CALL + "n0bbb\n-\nn0bbb\n" + CALL + "n0bbb\n");
    bbs.greeting = "";
    advance(130'000);
    EXPECT_EQ(mbx_sessions.size(), 1U);
    run("mbox timer 0");
    EXPECT_EQ(run("mbox timer"), "Forwarding timer: 0/0\n");
}

TEST_F(Forward, ALockedAreaHoldsUpNoTimer)
{
    area("n0bbb", letter("one"));
    // Held by the test while the forwarding timer runs every second. Waiting for the lock inside a
    // timer's function would stop the other timers, and `heart` would miss its beats.
    MailLock lock = mail_lock(station_file::mail_directory, "n0bbb");
    run("mbox timer 1");
    int beats = 0;
    timer heart([&] {
        ++beats;
        timer_start(heart);
    });
    timer_start(heart, 900);
    advance(10'000);
    // 900 ms is 17 ticks rounded up, plus one, or 990 ms; ten of those fit into the 10'000.
    EXPECT_GE(beats, 10);
    mail_unlock(lock);
    EXPECT_TRUE(eventually([this] { return !exists("spool/mail/n0bbb.txt"); }));
    EXPECT_EQ(bbs.taken, 1);
}

// The station is WB4JFI, and calls K8MMO, whose TNC acknowledges at once and answers every poll.
class ForwardByRadio : public MailScenario {
protected:
    // Two AX.25 addresses of seven bytes each; the control byte follows them.
    static constexpr size_t ADDRESSES = 14;
    static constexpr u8 PID_TEXT = 0xF0;

    void SetUp() override
    {
        MailScenario::SetUp();
        air.emplace(link_fields{.name = "ax0", .encapsulation = "AX25", .hwaddr = call("WB4JFI")});
        for (const char* line : {"ax25 mycall wb4jfi", "ax25 t3 60000", "ax25 t4 0"})
            run(line);
        run("log " + path("log"));
        write_file("spool/forward.bbs", "k8mmo\nax25 ax0 k8mmo\nk8mmo\n");
        write_file("spool/mail/k8mmo.txt", letter("one"));
    }

    void TearDown() override
    {
        air.reset();
        MailScenario::TearDown();
    }

    // Answers whatever the station has sent, for `ms`; true if it disconnected meanwhile.
    bool listen(i64 ms)
    {
        bool disconnected = false;
        for (const i64 end = pc_clock_ms() + ms; pc_clock_ms() < end;) {
            // Steps of a second at most let the station's frames be answered soon, and the last
            // step is shortened to end on time.
            advance(std::min<i64>(1'000, end - pc_clock_ms()));
            for (const Frame& frame : air->take())
                disconnected = answer(frame) || disconnected;
        }
        return disconnected;
    }

    void say(const std::string& line)
    {
        // An information frame: N(R) in the top three bits, N(S) in the next, bit 0 clear. With
        // `received` 2 and `sent` 1 the control byte is 0x42.
        air->inject(COMMAND + Frame{static_cast<u8>(received << 5 | sent << 1), PID_TEXT} + text(line + '\r'));
        sent = (sent + 1) % 8;
    }

    std::optional<Link> air;
    unsigned sent = 0;      // V(S)
    unsigned received = 0;  // V(R)
    std::string heard;

private:
    bool answer(const Frame& frame)
    {
        const u8 control = frame.at(ADDRESSES);
        const bool poll = (control & 0x10) != 0;
        const bool command = slice(frame, 0, ADDRESSES) == OUR_COMMAND;
        // The mask takes out the poll bit, so SABM is known as 0x3F or 0x2F, and DISC as 0x53 or
        // 0x43. Both reset the sequence numbers and are answered with UA, which carries the same
        // bit back.
        if ((control & 0xEF) == 0x2F || (control & 0xEF) == 0x43) {  // SABM or DISC
            sent = received = 0;
            air->inject(RESPONSE + Frame{static_cast<u8>(0x63 | (control & 0x10))});
            return (control & 0xEF) == 0x43;
        }
        // Takes an information frame when its number is the expected one, so a repeated frame is
        // not added to `heard` twice. The text begins after the control and PID bytes.
        if ((control & 1) == 0 && (control >> 1 & 7) == received) {
            received = (received + 1) % 8;
            heard += std::string(frame.begin() + ADDRESSES + 2, frame.end());
        }
        // Acknowledges information frames, in sequence or not, and replies to polls. With
        // `received` 3 and the poll bit set the byte is 0x71.
        if ((control & 1) == 0 || (command && poll))
            air->inject(RESPONSE + Frame{static_cast<u8>(received << 5 | (poll ? 0x10 : 0) | 0x01)});
        return false;
    }
};

// The station hears K8MMO on its first call, and its heard list grows by that once.
TEST_F(ForwardByRadio, ANeighbourWhoseLinkStaysUpAndSaysNothingIsDisconnectedAfterTenMinutes)
{
    run("mbox kick");
    listen(1'000);
    EXPECT_FALSE(listen(10 * 60'000 - 1'000));
    EXPECT_EQ(mbx_sessions.size(), 1U);
    // The neighbour has kept the link alive by its answers, so it is the forwarding limit and not
    // a dead link that ends the session.
    EXPECT_TRUE(listen(2'000));
    EXPECT_TRUE(mbx_sessions.empty());
    EXPECT_TRUE(ax25_links.empty());
    EXPECT_THAT(read_file("log"), HasSubstr("MBOX forwarding with k8mmo timed out\n"));
    EXPECT_EQ(read_file("spool/mail/k8mmo.txt"), letter("one"));
    // Taken after the first call, because the heard list has grown by then.
    const std::string idle = resources();

    run("mbox kick");
    listen(1'000);
    // A bare prompt with no identifier, so the station goes straight to its offer. After the last
    // prompt it disconnects without asking for mail.
    say(">");
    listen(1'000);
    EXPECT_EQ(heard, "SP ANN @ N0BBB < JOE \r");
    say("OK");
    listen(1'000);
    EXPECT_THAT(heard, EndsWith("text\r\r/EX\r"));
    say(">");
    EXPECT_TRUE(listen(2'000));
    EXPECT_FALSE(exists("spool/mail/k8mmo.txt"));
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

}  // namespace
}  // namespace zav::test
