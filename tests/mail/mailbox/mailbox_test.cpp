/*
 * Talks to the mailbox as its callers do and compares the replies, often to the last byte. The
 * usual way in is Visitor, which logs in by name over telnet or arrives as a radio caller with an
 * AX.25 address; files written before a visit set the scene, and the areas, mail queue and log are
 * read afterwards. Kills and read marks stay with the session until its area is written back, so
 * several tests change, lock or limit the file in between. Order matters inside a test, since
 * settings, the current message and the history of bulletins carry over from line to line.
 */
#include <sys/resource.h>

#include <csignal>
#include <list>
#include <sstream>

#include "console/settings.h"
#include "tests/mail/mailbox/visitor.h"
#include "tests/support/deaf_caller.h"

namespace zav::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using Exchanges = std::vector<std::pair<std::string, std::string>>;

const std::string INBOX = "spool/mail/alice.txt";
const std::string THREE = letter("one") + letter("two") + letter("three");
const std::string READ_MARK = "Status: R\n";

// Adds the plain prompt to each expected answer, so an empty one stands for a command that prints
// nothing. It does not fit while the long prompt or the node name is switched on, as those change
// what follows the answer.
void expect_answers(Visitor& visitor, const Exchanges& exchanges)
{
    for (const auto& [line, answer] : exchanges)
        EXPECT_EQ(visitor.say(line), answer + ">\n") << line;
}

std::string numbered_lines(int count)
{
    std::string text;
    for (int line = 1; line <= count; ++line)
        text += txt_printf("line %d\n", line);
    return text;
}

// No file can grow beyond the size while this lives.
class DiskFull {
public:
    explicit DiskFull(rlim_t size)
    {
        // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, the
        // "File too large" that the upload test expects. The signal stays ignored after the limit
        // is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before_);
        // Lowers just the soft limit. The hard one is kept, since an unprivileged process could
        // not raise it again in the destructor. The limit holds for the whole process, so the
        // object's scope has to be short.
        const rlimit limit{size, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFull() { setrlimit(RLIMIT_FSIZE, &before_); }

private:
    rlimit before_{};
};

// ---- Sessions ----

TEST_F(Mailbox, LoginAsksAgainGreetsAndKeepsPasswordsOutOfTheLog)
{
    write_file(INBOX, letter("old", "text\n", READ_MARK) + letter("new"));
    add_user("guest", 0, "*");
    run("mbox motd \"Good day\"");
    run("third-party off");

    Visitor alice;
    EXPECT_EQ(alice.greeting, "\nVORN ZAV (here.test)\n\nLogin: ");
    EXPECT_EQ(alice.say("\n../alice\na*"), "Login: Login: Login: ");
    EXPECT_EQ(alice.say("alice"), "Password: " + WILL_ECHO);
    EXPECT_EQ(alice.say("wrong"), WONT_ECHO + "\nLogin incorrect\nLogin: ");
    // A telnet DO ECHO in the middle of the name is taken out, which leaves "alice". The literal
    // is split because \x01ce would read as one longer escape.
    alice.say("ali\xff\xfd\x01"
              "ce");
    EXPECT_EQ(alice.say("pw"),
              WONT_ECHO + "\n[ZAV-H$]\nWelcome alice,\nto the here.test TCP/IP Mailbox (911229 (ZANDUR v2.0m))\n"
                          "Third Party mail not permitted.\nGood day\n\nYou have 2 messages  -  1 new.\n>\n");
    EXPECT_EQ(alice.say("B"), "Thank you alice, for calling the here.test ZAV Tcp/Ip Mailbox.\n");
    EXPECT_TRUE(alice.hung_up_on());

    const Visitor guest("guest", "hunter2");
    EXPECT_THAT(read_file("log"), AllOf(HasSubstr("open MBOX\n"), HasSubstr("MBOX Login: alice\n"),
                                        HasSubstr("MBOX Login: guest Password: *\n")));
    EXPECT_EQ(Visitor("n0peer").greeting, WONT_ECHO + "\n[ZAV-H$]\n>\n");
    EXPECT_THAT(Visitor("ALICE").say("a all\na ALICE"), EndsWith("You have 2 messages  -  1 new.\n>\n"));
}

TEST_F(Mailbox, RadioCallerNeedsNoPasswordIsNotPagedAndHearsTheGoodbye)
{
    write_file("spool/mail/k8mmo.txt", letter("long", numbered_lines(200)));
    Visitor caller(ax25_addr_make("K8MMO", 4));
    EXPECT_EQ(caller.greeting, "[ZAV-H$]\n(911229 (ZANDUR v2.0m))\n\n\nYou have 1 message  -  1 new.\n>\n");
    EXPECT_THAT(caller.say("m"), HasSubstr("Uplink  (K8MMO-4 on ax0)"));
    EXPECT_THAT(caller.say("j"), HasSubstr("K8MMO-4"));
    expect_answers(caller, {{"d note.txt", "Permission denied.\n"},
                            {"u /tmp/x", "Permission denied.\n"},
                            {"w", "Permission denied.\n"},
                            {"z note.txt", "Permission denied.\n"}});
    // Both lines go out together. The 200 lines come without a pause and the goodbye follows them,
    // so hanging up must not cut off output that is still queued.
    EXPECT_THAT(
        caller.say("r 1\nb"),
        EndsWith(numbered_lines(200) + "\n>\nThank you k8mmo, for calling the here.test ZAV Tcp/Ip Mailbox.\n"));
    EXPECT_TRUE(caller.hung_up_on());
}

TEST_F(Mailbox, SmallCommands)
{
    write_file("spool/help/help.hlp", "general\n");
    write_file("spool/help/list.hlp", "on lists\n");
    run("ifconfig ax0 description \"Two metres\"");
    Visitor alice("alice");
    // The rows run in order and build on each other: "e 29" sets the escape to character 29, which
    // is CTRL-], and the last row shows that "e xy" left it alone. In that row "e" and 126 spaces
    // fill the 127 characters read at a time. The "bye" behind them must be dropped, not run as a
    // command of its own, or the caller would be logged out.
    expect_answers(
        alice,
        {
            {"", ""},
            {"l", "No messages\n"},
            {"5", "No messages\n"},
            {"k 1", "No messages\n"},
            {"5 x", "Huh?\n"},
            {"n", "Huh?\n"},
            {"r", "Usage: R numbers\n"},
            {"u", "Usage: U filename\n"},
            {"h", "general\n"},
            {"H Li", "on lists\n"},
            {"h ../../ftpusers", "general\n"},
            {"i", "VORN ZAV ver. 911229 (ZANDUR v2.0m)\nNo help available. (" + path("spool/help/info.hlp") +
                      " not found)\n"},
            {"e", "The escape character is: CTRL-X\n"},
            {"e ~", ""},
            {"e", "The escape character is: '~'\n"},
            {"e 29", ""},
            {"e", "The escape character is: CTRL-]\n"},
            {"e xy", "Bad syntax.\n"},
            {"p", "Available ports:\nax0    :  Two metres\n\n"},
            {"m", "Users:\nTelnet  (alice @ 127.0.0.1)         \n\n"},
            {"a", "Current message area is: alice\nAvailable areas are:\nalice            Your private mail area\n" +
                      read_file("spool/areas")},
            {"a bob", "No such message area: bob\n"},
            {"a all", "all: 0 messages.\n"},
            {"*** linked to bob", ""},
            {"[zav-h$", "Bad syntax.\n"},
            {"e" + std::string(126, ' ') + "bye", "The escape character is: CTRL-]\n"},
        });
    EXPECT_THAT(alice.say("?"), StartsWith("(?)help    (A)rea  (B)ye"));
    const std::string long_prompt = "Current msg# 0 :\n ?,A,B,C,D,E,F,H,I,J,K,L,M,N,O,P,R,S,T,U,V,W,X,Z >\n";
    EXPECT_EQ(alice.say("x"), long_prompt);
    run("ax25 mycall n0new");
    run("mbox nrid on");
    EXPECT_EQ(alice.say(""), "N0BBS} " + long_prompt);
    EXPECT_EQ(alice.say("x"), "N0BBS} ");

    // The first two carry their H between the last dash and the $ and set the hierarchical flag.
    // The third has one H before the dash and one after the $, and neither counts.
    for (const auto& [identifier, rli, hierarchical] :
         {std::tuple("[ZAV-H$]", false, true), {"[RLI-19.1-H$]", true, true}, {"[HAL-$H]", false, false}}) {
        EXPECT_EQ(alice.say(identifier), ">\n");
        EXPECT_EQ(mbx_sessions.front()->flags.rli, rli) << identifier;
        EXPECT_EQ(mbx_sessions.front()->flags.hierarchical, hierarchical) << identifier;
    }
}

TEST_F(Mailbox, Settings)
{
    // Settings and queries alternate, so the order counts. The query after the refused zipcode of
    // eight characters still shows the seven of the row before, "utc 2" comes back with its sign
    // added, and the address comes back in capitals.
    const Exchanges exchanges = {
        {"", "Users:\n\n"},
        {"zipcode 1234567", ""},
        {"zipcode 12345678", "zip > 7\n"},
        {"zipcode", "1234567\n"},
        {"haddress ca.usa", ""},
        {"haddress", "CA.USA\n"},
        {"qth a b", "Usage: mbox qth <qth>\n"},
        {"motd hi", ""},
        {"motd", "hi\n"},
        {"motd \"\"", ""},
        {"motd", ""},
        {"utc", "Local Time is UTC\n"},
        {"utc -5", ""},
        {"utc", "Local Time is UTC-5\n"},
        {"utc 2", ""},
        {"utc", "Local Time is UTC+2\n"},
        {"operator", "Alternate operator address not set\n"},
        {"password", "Usage: mbox password \"<password>\"\n"},
        {"password " + std::string(31, 'x'), "Too long\n"},
        {"maxmsg", "Maximum messages per area: 200\n"},
    };
    for (const auto& [words, answer] : exchanges)
        EXPECT_EQ(run("mbox " + words), answer) << words;
}

TEST_F(Mailbox, ACallerWhoDoesNotLogInWithinFiveMinutesIsSentAway)
{
    for (const char* typed : {"alice\n", "ali"}) {
        Visitor late;
        late.type(typed);
        // Stops at 290 of the 300 seconds, so that a limit that runs out early is noticed as well
        // as one that comes late.
        Scenario::advance(5 * 60'000 - 10'000);
        EXPECT_FALSE(late.hung_up_on()) << typed;
        Scenario::advance(10'000);
        EXPECT_TRUE(late.hung_up_on()) << typed;
    }
}

TEST_F(Mailbox, ACallerWhoTakesNothingOfTheLoginIsResetWhenItsFiveMinutesRunOut)
{
    const std::string idle = resources();
    const auto at_login = [] { return DeafCaller(23); };
    const auto logged_in = [] {
        DeafCaller caller(23);
        caller.say("alice");
        caller.say("pw");
        return caller;
    };
    expect_only_the_reader_kept({at_login, "alice\r\nwrong\r\n"}, {logged_in, "?\r\n"}, 5 * 60'000);
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

// So that a standard client ends in line mode, with an echo of its own but while the password is typed.
TEST_F(Mailbox, ATelnetClientIsRefusedEveryOptionButTheEchoOffered)
{
    const std::string requests = "\xff\xfd\x03"   // DO SUPPRESS-GO-AHEAD
                                 "\xff\xfb\x18"   // WILL TERMINAL-TYPE
                                 "\xff\xfb\x22"   // WILL LINEMODE
                                 "\xff\xfc\x1f"   // WONT NAWS
                                 "\xff\xfe\x05";  // DONT STATUS
    // A DO is refused with WONT and a WILL with DONT. The WONT and DONT among the requests get no
    // answer: they ask for nothing, and answering refusals could go round in circles.
    const std::string refusals = "\xff\xfc\x03\xff\xfe\x18\xff\xfe\x22";
    const std::string DO_ECHO = "\xff\xfd\x01";
    const std::string DONT_ECHO = "\xff\xfe\x01";
    Visitor client;
    EXPECT_EQ(client.type(requests + DO_ECHO + DONT_ECHO), refusals + WONT_ECHO);
    EXPECT_EQ(client.say("alice"), "Password: " + WILL_ECHO);
    // The mailbox has offered its echo along with the password prompt, so this DO merely agrees
    // and must not be answered. The DONT after the login agrees to WONT in the same way.
    EXPECT_EQ(client.type(DO_ECHO), "");
    EXPECT_THAT(client.say("pw"), StartsWith(WONT_ECHO + "\n[ZAV-H$]"));
    EXPECT_EQ(client.type(DONT_ECHO), "");
    EXPECT_EQ(client.type(requests), refusals);
    EXPECT_EQ(client.say("r 1"), "No messages\n>\n");

    Visitor radio(ax25_addr_make("K8MMO"));
    EXPECT_EQ(radio.say(requests + "r 1"), "No messages\n>\n");
}

TEST_F(Mailbox, TenCallersAndNoMore)
{
    // The callers fill the slots without logging in, so a session counts from the moment it
    // connects.
    std::list<Visitor> callers(MBX_SLOTS);
    Visitor eleventh;
    EXPECT_EQ(eleventh.greeting, "Too many sessions\n");
    EXPECT_TRUE(eleventh.hung_up_on());
    std::next(callers.begin(), 4)->leave();
    EXPECT_THAT(Visitor("alice").greeting, HasSubstr("Welcome"));
}

TEST_F(Mailbox, CallersWhoVanishLeaveNothingBehind)
{
    const ScriptedServer host(7000, [](const std::string&) { return ""; });
    write_file("spool/mail/n0sys.txt", letter("long", numbered_lines(60)));
    write_file("spool/mail/busy.txt", THREE);
    write_file("spool/mail/busy.lck", "");
    run("mbox password secret");
    // Brings everything to rest before it is measured. 400 seconds outlast the five minutes
    // allowed for a login, and the queue is emptied because an unfinished message may be sent when
    // its writer closes. The last pattern catches hidden files, which the plain one passes over.
    const auto state = [&] {
        advance(400'000);
        take_jobs();
        return resources() +
               testing::PrintToString(std::tuple(mbx_sessions.size(), pc_find_files("/proc/self/fd/*").size(),
                                                 files("spool/mail/*"), files("home/*"), files("home/.*")));
    };
    const std::vector<std::vector<std::string>> walks = {
        {},
        {"n0sys"},
        {"n0sys", "pw"},
        {"n0sys", "pw", "s bob"},
        {"n0sys", "pw", "s bob\nsubject\ntext"},
        {"n0sys", "pw", "r 1"},
        {"n0sys", "pw", "a busy"},
        {"n0sys", "pw", "u new.txt\ntext"},
        {"n0sys", "pw", "@"},
        {"n0sys", "pw", "t 127.0.0.1 7000"},
        {"n0sys", "pw", "c ax0 n0body"},
        {"n0peer", "pw", "sb all $1_x\nsubject\ntext"},
    };
    // The caller closes his sending side, closes both, or has the session's process killed under
    // him. The last takes the front of the list, which works because a single session is open.
    const std::vector<std::function<void(Visitor&)>> ways = {
        [](Visitor& caller) { caller.leave(sock_how::sending); },
        [](Visitor& caller) { caller.leave(sock_how::both); },
        [](Visitor&) { proc_kill(mbx_sessions.front()->socket->owner); },
    };
    const auto visit = [&](const std::vector<std::string>& walk, const std::function<void(Visitor&)>& vanish) {
        Visitor caller;
        for (const std::string& line : walk)
            caller.say(line);
        vanish(caller);
    };
    // The first calls leave entries in the heard lists and the resolver's cache.
    for (const auto& walk : walks)
        visit(walk, ways[0]);
    // The baseline comes after one round of every walk, and a mismatch stops the test, since later
    // rounds would be compared with a state already spoiled.
    const std::string before = state();
    for (const auto& walk : walks) {
        for (size_t way = 0; way < ways.size(); ++way) {
            visit(walk, ways[way]);
            ASSERT_EQ(state(), before) << testing::PrintToString(walk) << way;
        }
    }
}

TEST_F(Mailbox, EachPermissionIsEnforced)
{
    // A row gives permissions that must draw the refusal and permissions that must not, with the
    // lines to type. Bits such as PERM_NO_READING take something away, so there the second set is
    // 0.
    struct Case {
        unsigned refused_with;
        unsigned allowed_with;
        std::string lines;
        std::string refusal = "Permission denied.";
    };
    // FILES - PERM_READ clears one bit, which works only for bits that are part of FILES. The
    // uploads end in \x01 and are aborted, so new.txt is not created and note.txt stays as it is.
    const Case cases[] = {
        {FILES - PERM_READ, PERM_READ, "d note.txt"},
        {FILES - PERM_READ, PERM_READ, "w"},
        {PERM_READ, PERM_CREATE, "u new.txt\n\x01"},
        {PERM_CREATE, PERM_WRITE, "u note.txt\n\x01"},
        {FILES - PERM_WRITE, PERM_WRITE, "z missing"},
        {FILES - PERM_WRITE, PERM_WRITE, "a all\nk 1"},
        {PERM_TELNET, PERM_AX25, "c ax0 n0body"},
        {PERM_AX25, PERM_TELNET, "t far.test"},
        {FILES, PERM_SYSOP, "@"},
        {FILES, PERM_SYSOP, "a alice", "No such message area"},
        {PERM_TO_SYSOP_ONLY, 0, "s bob", "Sorry, to 'sysop' only"},
        {PERM_TO_SYSOP_ONLY, 0, "sr 1", "Sorry, to 'sysop' only"},
        {PERM_NO_READING, 0, "r 1"},
        {PERM_NO_READING, 0, "v 1"},
        {PERM_NO_READING, 0, "1"},
        {PERM_NO_READING, 0, ""},
        {PERM_NO_READING, 0, "sr 1"},
        {PERM_NO_READING, 0, "sf sysop\nsubject"},
        {PERM_TO_LOCAL_ONLY | PERM_SYSOP, 0, "s bob@far.test", "Third Party mail not permitted."},
    };
    write_file("spool/mail/all.txt", THREE);
    write_file("spool/mail/k8mmo.txt", THREE);
    const auto answer = [&](unsigned permissions, const std::string& lines) {
        add_user("k8mmo", permissions);
        return Visitor("k8mmo").say(lines);
    };
    for (const Case& c : cases) {
        EXPECT_THAT(answer(c.refused_with, c.lines), HasSubstr(c.refusal)) << c.lines;
        // An empty reply would pass the first half of this check, so a dropped connection is ruled
        // out as well.
        EXPECT_THAT(answer(c.allowed_with, c.lines), AllOf(Not(HasSubstr(c.refusal)), Not(IsEmpty()))) << c.lines;
    }
    EXPECT_EQ(answer(PERM_TO_SYSOP_ONLY | PERM_TO_LOCAL_ONLY, "s sysop"), "Subject: ");

    run("third-party off");
    EXPECT_EQ(answer(0, "s bob"), "Third Party mail not permitted.\n>\n");
    for (const char* local : {"s all", "s here"})
        EXPECT_EQ(answer(0, local), "Subject: ");
    EXPECT_EQ(answer(PERM_SYSOP, "s bob"), "Subject: ");

    // Alice holds the permission that let k8mmo call out above and is still refused.
    add_user("alice", PERM_AX25);
    EXPECT_EQ(Visitor("alice").say("c ax0 n0body"), DENIED);
    run("mbox secure on");
    EXPECT_EQ(answer(PERM_AX25, "s all\nc"), "Not allowed.\n>\nNot allowed.\n>\n");
    EXPECT_EQ(Visitor(ax25_addr_make("K8MMO")).say("s all"), "Subject: ");

    add_user("k8mmo", PERM_REFUSED);
    Visitor refused("k8mmo");
    EXPECT_EQ(refused.greeting, WONT_ECHO + "\n");
    EXPECT_TRUE(refused.hung_up_on());
    // The ban covers the callsign with another SSID, so the caller can't come back as K8MMO-2.
    EXPECT_TRUE(Visitor(ax25_addr_make("K8MMO", 2)).hung_up_on());
}

TEST_F(Mailbox, NamesFromOutsideStayInTheirPlace)
{
    // Bait for paths that climb out of their directory: a sender "../../x" would lead from
    // spool/signatur to this file, and a user "../x" from spool/mail to spool/x.txt.
    write_file("x.sig", "secret\n");
    write_file("spool/signatur/alice.sig", "73\n");
    write_file("spool/x.txt", THREE);
    write_file("spool/mail/k8mmo.txt", letter("one"));

    Visitor radio(ax25_addr_make("../X\n"));
    EXPECT_EQ(radio.say("l"), "No messages\n>\n");
    radio.say("s bob\nsubject\n/ex");
    // The two dots, the slash and the newline become underscores, which makes ___x_. A raw newline
    // would add a line to the job file, where each recipient has a line of its own.
    EXPECT_THAT(take_jobs(), StartsWith("here.test\n___x_@here.test\nbob\n--\n"));

    Visitor node("n0sys");
    // After the sysop says that he speaks for k8mmo he can kill k8mmo's mail but has lost the
    // console.
    expect_answers(node, {{"a ../x", ""},
                          {"*** linked to k8mmo", "Oh, hello k8mmo.\n"},
                          {"k 1", "Msg 1 Killed.\n"},
                          {"@", "Permission denied.\n"}});
    EXPECT_EQ(Visitor("n0sys").say("*** linked to \"../a\\nb\""), "Oh, hello ___a_b.\n>\n");

    Visitor alice("alice");
    EXPECT_THAT(alice.say("s bob < \"a\\nBcc: c\""), StartsWith("S command syntax error"));
    alice.say("s bob < ../../x\nsubject\n/ex");
    EXPECT_THAT(take_jobs(), EndsWith("Subject: subject\n\n"));

    // The SMTP server would read each of these only as far as the '>'.
    write_file("spool/rewrite", "*@usa all\n");
    // The rewrite rule sends addresses at usa to the local "all", so the first line below would
    // pass as local mail, though what stands before its '>' leads to far.test.
    run("third-party off");
    for (const char* line : {"s bob%far.test>@usa", "s all < sysop@here.test>"})
        EXPECT_THAT(Visitor("alice").say(line), StartsWith("S command syntax error")) << line;
    write_file(INBOX, letter("one", "text\n", "Reply-To: sysop\nCc: bob%far.test>@usa, all@usa\n"));
    EXPECT_THAT(Visitor("alice").say("sr 1"), StartsWith("To: sysop\nCc: all@usa\n"));
}

// ---- Areas ----

TEST_F(Mailbox, ListShowsRangesTypesAndDatesOfAnyYear)
{
    const auto dated = [](const std::string& date, const std::string& more) {
        return "From x\nFrom: Bob (the boss) <bob@far.test>\nDate: " + date + "\nSubject: " + std::string(40, 's') +
               "\n" + more + "\n";
    };
    // The text before the first "From " line is no message, so four are counted. The years are
    // written with two, three and four digits, and the last date can't be read, which leaves its
    // column blank. The size leaves out the status line: the first message takes 137 bytes, 10 of
    // them "Status: R" and its newline, and is listed with 127.
    write_file(INBOX, "junk\n" + dated("Sun, 1 Mar 92 01:10:00 UTC", READ_MARK) +
                          dated("05 Dec 126 16:13:51 UTC", "X-BBS-Msg-Type: B\n") +
                          dated("Sat, 15 Dec 2026 16:13:51 +0100", "") + dated("Sat,", ""));
    const std::string top = "Mail area: alice  4 messages  -  3 new\n\n";
    const std::string subject = ' ' + std::string(25, 's') + '\n';
    const std::string first = "  Y  1 bob@far.test                 1 Mar 01:10   127" + subject;
    const std::string second = "> N  2 bob@far.test                05 Dec 16:13   142" + subject;
    const std::string third = "  N  3 bob@far.test                15 Dec 16:13   132" + subject;
    const std::string fourth = "  N  4 bob@far.test                               105" + subject;
    Visitor alice("alice");
    // "l 3" lists from a number to the end and "ll 2" the last two. A range past the fourth
    // message is refused after the heading has been printed.
    expect_answers(alice, {{"l", top + first + second + third + fourth},
                           {"l 3", top + third + fourth},
                           {"l 2 3", top + second + third},
                           {"ll", top + fourth},
                           {"LL 2", top + third + fourth},
                           {"lb", top + second},
                           {"l 5", top + "Invalid range.\n"},
                           {"ll 5", top + "Invalid range.\n"}});
}

TEST_F(Mailbox, ReadHidesHeadersAndFoldsThePath)
{
    std::string routing;
    // Odd hops have a colon after the @ and even ones do not; both must give the same kind of
    // name. The folded path keeps the part before the first dot and breaks after ten hops.
    for (int hop = 1; hop <= 12; ++hop)
        routing += txt_printf("R:920301/0110z @%sN%dCALL.CA\n", hop % 2 ? ":" : "", hop);
    // The tab is shown as seven spaces, up to column eight, while 85 characters in a row are not
    // broken. Received disappears together with its continuation line, and To keeps its own.
    const std::string stored =
        letter("one", routing + "a\tb\n" + std::string(85, 'x') + '\n', "Received: by x\n id 1\nTo: a,\n b\n");
    write_file("spool/mail/k8mmo.txt", stored + letter("two"));
    const std::string head = "Date: Sat, 05 Dec 2026 16:13:51 UTC\nFrom: bob@here.test\nSubject: ";
    const std::string one = "Message #1 \n" + head +
                            "one\nTo: a,\n b\n"
                            "Path: N1CALL!N2CALL!N3CALL!N4CALL!N5CALL!N6CALL!N7CALL!N8CALL!N9CALL!N10CALL!\n"
                            "      N11CALL!N12CALL\na       b\n" +
                            std::string(85, 'x') + "\n\n";
    const std::string two = "Message #2 \n" + head + "two\n\ntext\n\n";
    Visitor caller(ax25_addr_make("K8MMO"));
    // An empty line reads the next message. Reading stops at the first bad number, so message 2
    // isn't shown after 3, whereas killing goes on to the next one. The killed message can still
    // be viewed, since it has been no more than marked.
    expect_answers(caller, {{"", one},
                            {"", two},
                            {"", "Last message\n"},
                            {"r 1 3 2", one + "Invalid Message number 3\n"},
                            {"k 0 2 3", "Invalid Message number 0\nMsg 2 Killed.\nInvalid Message number 3\n"},
                            {"v 2", "Message #2 [Deleted]\n" + letter("two")}});
}

// Whatever the mailbox sends, only a telnet client takes a lone byte 255 for a command.
TEST_F(Mailbox, AByteOf255ReachesATelnetClientDoubledAndARadioCallerAsItIs)
{
    // In telnet these bytes would read as IAC WILL ECHO, so without the doubling part of the text
    // would be swallowed.
    const std::string odd = "a\xff\xfb\x01z";
    for (const char* name : {"alice", "n0sys"})
        write_file("spool/mail/" + std::string(name) + ".txt", letter(odd, odd + '\n'));
    write_file("home/odd.txt", odd + '\n');
    write_file("spool/help/help.hlp", odd + '\n');
    Visitor alice("alice");
    Visitor radio(ax25_addr_make("N0SYS"));
    const std::pair<Visitor*, std::string> callers[] = {{&alice, "a\xff\xff\xfb\x01z"}, {&radio, odd}};
    for (const auto& [visitor, sent] : callers) {
        EXPECT_THAT(visitor->say("l"), HasSubstr(sent + '\n'));
        EXPECT_THAT(visitor->say("r 1"), HasSubstr('\n' + sent + "\n\n>\n"));
        EXPECT_EQ(visitor->say("d odd.txt"), sent + "\n>\n");
        EXPECT_EQ(visitor->say("h"), sent + "\n>\n");
    }
}

TEST_F(Mailbox, LongMessagesPause)
{
    write_file(INBOX, letter("long", numbered_lines(60)) + letter("short"));
    const std::string more = "--More--" + WILL_ECHO;
    const std::string erased = "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b" + WONT_ECHO;
    Visitor alice("alice");
    EXPECT_THAT(alice.say("r 1 2"), EndsWith("line 19\n" + more));
    // The client's DO ECHO answers the offer made with the prompt and must not be taken for the
    // key.
    EXPECT_EQ(alice.type("\xff\xfd\x01\n"), erased + "line 20\n" + more);
    EXPECT_EQ(alice.type("\r"), erased + "line 21\n" + more);
    EXPECT_EQ(alice.type(std::string(1, '\0')), "");  // the rest of that Enter, however late
    EXPECT_THAT(alice.type(" "), EndsWith("line 44\n" + more));
    EXPECT_THAT(alice.type("q"), AllOf(StartsWith(erased + "Message #2"), EndsWith("text\n\n>\n")));
}

TEST_F(Mailbox, MarksAreWrittenBackAsTheAreaAndTheUserAllow)
{
    const std::string long_line = long_lines("\n");
    write_file(INBOX, letter("one") + letter("two", long_line) + letter("three"));
    // No "b" is sent, so hanging up must write the marks too. The list still counts three
    // messages, since a killed one stays in place until then.
    EXPECT_THAT(Visitor("alice").say("k 1\nr 3\nl"), HasSubstr("3 messages"));
    advance(1000);
    EXPECT_EQ(read_file(INBOX), letter("two", long_line) + letter("three", "text\n", READ_MARK));
    Visitor("alice").say("k 1 2\nb");
    EXPECT_THAT(files("spool/mail/*"), IsEmpty());

    // An area stays public under the short name of its file.
    write_file("spool/mail/rec/phot.txt", THREE);
    // Alice may read this public area but not change it, so the file stays as it was. The sysop's
    // kill is written, and yet message 1 gets no read mark, which would tell other readers that
    // they had seen it.
    EXPECT_THAT(Visitor("alice").say("a rec.photography\nr 1\nk 2\nb"), StartsWith("rec.phot: 3 messages.\n"));
    EXPECT_EQ(read_file("spool/mail/rec/phot.txt"), THREE);
    EXPECT_THAT(Visitor("n0sys").say("a rec.photography\nr 1\nk 2\nb"),
                StartsWith("rec.phot: 3 messages  -  3 new.\n"));
    EXPECT_EQ(read_file("spool/mail/rec/phot.txt"), letter("one") + letter("three"));

    add_user("alexandria", 0);
    // The name is cut to eight characters for the file, and alexandria must still count as the
    // owner who may kill.
    write_file("spool/mail/alexandr.txt", THREE);
    EXPECT_EQ(Visitor("alexandria").say("k 1"), "Msg 1 Killed.\n>\n");
}

TEST_F(Mailbox, MarksFollowTheirMessagesWhenOthersChangeTheFile)
{
    const std::string big = letter("big", numbered_lines(30));
    // The first text is what others leave in the file after message 2 was marked, the second what
    // must remain. In the first row "two" has moved from place 2 to 1; in the third it is gone
    // already, and no other message may be killed in its stead; in the last a second "two" has
    // arrived and must survive.
    const Exchanges changes = {
        {letter("two") + letter("three"), letter("three")},
        {letter("two") + letter("three") + big, letter("three") + big},
        {letter("one") + letter("three") + letter("six"), letter("one") + letter("three") + letter("six")},
        {THREE + letter("two"), letter("one") + letter("three") + letter("two")},
    };
    for (const auto& [changed, outcome] : changes) {
        for (const char* last_lines : {"b", "e\nb"}) {
            write_file(INBOX, THREE);
            // The visitor has to read the old file before it is changed, or there is no mark to
            // carry over.
            Visitor alice("alice");
            alice.say("k 2");
            write_file(INBOX, changed);
            alice.say(last_lines);
            EXPECT_EQ(read_file(INBOX), outcome);
        }
    }
}

TEST_F(Mailbox, NewMailIsAnnouncedAndAFullAreaKeepsItsMarks)
{
    run("mbox maxmsg 3");
    Visitor alice("alice");
    write_file(INBOX, THREE);
    expect_answers(alice, {{"", "You have new mail.\n"}, {"k 1", "Msg 1 Killed.\n"}});
    write_file(INBOX, THREE + letter("four"));
    // The command itself prints nothing, so the whole reply comes from the check for new mail.
    // Reading fails at the fourth message, one above the limit, and the session lists nothing
    // until the area is opened again.
    expect_answers(alice, {{"e 24", "You have new mail.\nMail box full: > 3 messages\nError updating mail file\n"},
                           {"l", "No messages\n"},
                           {"a alice", "You have 3 messages  -  3 new.\n"}});
}

TEST_F(Mailbox, BusyOrUnwritableAreaIsLeftWhole)
{
    write_file(INBOX, THREE);
    Visitor alice("alice");
    // The lock appears after the area was read. It gets in the way when the kill is to be written
    // on leaving.
    write_file("spool/mail/alice.lck", "");
    const std::string busy = "Mail file is busy, Abort or Retry ? " + WILL_ECHO;
    EXPECT_THAT(alice.say("k 1\na all"), EndsWith(busy));
    EXPECT_THAT(alice.type("r"), EndsWith(busy));
    EXPECT_THAT(alice.type("A"), EndsWith("all: 0 messages.\n>\n"));
    EXPECT_THAT(alice.say("a alice"), EndsWith(busy));
    remove("spool/mail/alice.lck");
    EXPECT_THAT(alice.type("r"), EndsWith("You have 3 messages  -  3 new.\n>\n"));

    std::string answer;
    {
        // A rewrite that stops after 100 bytes must not have touched the old file. The block lifts
        // the limit before the checks.
        const DiskFull full(100);
        answer = alice.say("k 1\na all");
    }
    EXPECT_THAT(answer, HasSubstr("Error writing mail file\n"));
    EXPECT_EQ(read_file(INBOX), THREE);
}

// ---- Sending ----

TEST_F(Mailbox, SentMessageArrivesWithItsSignature)
{
    run("start smtp");
    write_file("spool/signatur/alice.sig", "73");
    write_file("spool/rewrite", "me alice\n");
    Visitor alice("alice");
    EXPECT_EQ(alice.say("SP me"), "To: alice\nSubject: ");
    EXPECT_EQ(alice.say("Hello There"), "Enter message.  " + HOW_TO_END);
    // A line is read in pieces of 127 characters. What follows a full piece is text, even if it is
    // "/ex" or \x01, which would otherwise end or abort the message. A row of exactly 127 doesn't
    // leave an empty line behind. "/EX " with a space is text as well.
    const std::string row(127, 'x');
    EXPECT_EQ(alice.say("/EX \n" + row + "/ex\n" + row + "\x01\n" + row + "\n\n/EX"), ">\n");
    EXPECT_THAT(read_file(INBOX),
                EndsWith("From: alice@here.test\nTo: me\nSubject: Hello There\nX-BBS-Msg-Type: P\n\n/EX \n" + row +
                         "\n/ex\n" + row + "\n\x01\n" + row + "\n\n73\n\n"));
    EXPECT_THAT(alice.say("s bob\nsubject\ntext\n\x01"), EndsWith("Aborted.\nYou have new mail.\n>\n"));
    // The caller goes without ending his last line or the message. It is sent all the same, with
    // the signature.
    alice.type("s carol\nsubject\nlast words");
    alice.leave();
    EXPECT_THAT(read_file("spool/mail/carol.txt"), EndsWith("\nlast words\n73\n\n"));
    EXPECT_FALSE(exists("spool/mail/bob.txt"));
}

TEST_F(Mailbox, SendLineGrammar)
{
    Visitor peer("n0peer");
    for (const char* words :
         {"", "@x", "a b", "a @", "a @ x y", "a@x@y", "a @ <b", "a <", "a < @b", "a <b<c", "a < b @ x", "a $"})
        EXPECT_EQ(peer.say(std::string("sb ") + words), "NO - syntax error\n>\n") << words;
    expect_answers(peer, {{"sb a@nowhere", "NO - bad address\n"}, {"sb all $7_HERE", "NO - Already have 7_here\n"}});

    for (const auto& [words, bid] :
         Exchanges{{"Ann @ far.test < bob@x $17_far more", "17_far"}, {"ann@far.test<bob@x$ 18_far", "18_far"}}) {
        EXPECT_EQ(peer.say("SB " + words), "OK\n");
        EXPECT_EQ(peer.say("News\ntext\n\x1a"), ">\n");
        // The sender's address is routed back through the peer that brought the bulletin, and the
        // identifier becomes the Message-Id. From then on the same identifier is refused.
        EXPECT_THAT(take_jobs(), AllOf(StartsWith("far.test\nbob@x%n0peer.bbs@here.test\nann@far.test\n--\nDate: "),
                                       EndsWith("\nMessage-Id: <" + bid +
                                                "@n0peer.bbs>\nFrom: bob@x%n0peer.bbs@here.test\n"
                                                "To: ann@far.test\nSubject: News\nX-BBS-Msg-Type: B\n\ntext\n")));
        EXPECT_EQ(peer.say("sb all $" + bid), "NO - Already have " + bid + "\n>\n");
    }
}

TEST_F(Mailbox, BulletinCountsOnlyOnceItIsQueued)
{
    const std::string start = "sb all $1_far\nsubject\ntext\n";
    // Cut off after the text or after an /ex without its line end. Either way the bulletin doesn't
    // count, and the peer may offer it again.
    for (const char* last : {"", "/ex"}) {
        Visitor cut_off("n0peer");
        cut_off.type(start + last);
        cut_off.leave();
    }
    EXPECT_THAT(take_jobs(), IsEmpty());

    // A plain file where the queue directory belongs makes queueing fail. The peer is cut off
    // instead of getting the prompt that would tell it the bulletin was taken.
    write_file("spool/mqueue", "not a directory");
    Visitor unlucky("n0peer");
    EXPECT_EQ(unlucky.say(start + "/ex"), "OK\nCouldn't queue message for delivery\n");
    EXPECT_TRUE(unlucky.hung_up_on());
    remove("spool/mqueue");

    // The identifier is recorded when the bulletin is queued, not when it is offered, so two peers
    // can be sending the same one. The slower finishes normally, but his copy is dropped: one job
    // and one line of history remain.
    Visitor slow("n0peer");
    EXPECT_EQ(slow.type(start), "OK\n");
    EXPECT_EQ(Visitor("n0peer").say(start + "/ex"), "OK\n>\n");
    EXPECT_EQ(slow.say("/ex"), ">\n");
    EXPECT_EQ(files("spool/mqueue/*.wrk").size(), 1u);
    EXPECT_EQ(read_file("spool/history"), "1_far\n");
}

TEST_F(Mailbox, ReplyAndForward)
{
    const std::string second = letter("RE: two", "text\n", "To: all, eve@far.test\nReply-To: sysop\n");
    write_file(INBOX, letter("one", "text\n",
                             "Message-Id: <7@far.test>\nReply-To: Ann <ann@far.test>\n"
                             "To: \"Doe, J\" <doe@here.test>,\n carl (a, b)\nCc: dora\n") +
                          second);
    Visitor alice("alice");
    EXPECT_EQ(alice.say("sr 3"), "Invalid Message number 3\n>\n");
    // The commas inside the quotes and inside the parentheses don't separate addresses. Reply-To
    // takes the place of the sender, and the recipients of the original become copies.
    EXPECT_EQ(
        alice.say("sr\nyes\n/ex"),
        "To: ann@far.test\nCc: dora, carl, doe@here.test\nSubject: Re: one\nEnter message.  " + HOW_TO_END + ">\n");
    EXPECT_THAT(take_jobs(),
                AllOf(StartsWith("here.test\nalice@here.test\ndora\ncarl\ndoe@here.test\n--\n"),
                      HasSubstr("far.test\nalice@here.test\nann@far.test\n--\n"),
                      EndsWith("Subject: Re: one\nIn-Reply-To: your message of Sat, 05 Dec 2026 16:13:51 UTC.\n"
                               "             <7@far.test>\n\nyes\n")));

    // The limits apply to the addresses of a reply too. Of sysop, all and eve, the first limit
    // drops eve, and the second drops all as well.
    for (const auto& [limit, recipients] :
         {std::pair(PERM_TO_LOCAL_ONLY, "sysop\nall\n"), {PERM_TO_SYSOP_ONLY, "sysop\n"}}) {
        add_user("alice", limit);
        EXPECT_THAT(Visitor("alice").say("sr 2\n/ex"), HasSubstr("Subject: RE: two\n"));
        EXPECT_THAT(take_jobs(), StartsWith("here.test\nalice@here.test\n" + std::string(recipients) + "--\n"));
    }

    alice.say("r 2");
    EXPECT_EQ(alice.say("sf bob\nLook"), "Subject: >\n");
    EXPECT_THAT(take_jobs(), EndsWith("Subject: Look\n\n----- Forwarded message -----\n\n" + second +
                                      "----- End of forwarded message -----\n"));
}

TEST_F(Mailbox, ReplyToAnEndlessHeaderHasAFewHundredWholeCopies)
{
    // About 55'000 characters of names. The reply has room for some 300 of them, and the pattern
    // wants the outermost one complete, with its four digits and the comma.
    std::string crowd = "Cc: member0000";
    for (int member = 1; member < 5000; ++member)
        crowd += txt_printf(",member%04d", member);
    write_file(INBOX, letter("one", "text\n", crowd + '\n'));
    EXPECT_THAT(Visitor("alice").say("sr"), ContainsRegex("\nCc: member03[0-9][0-9], .*member0000\nSubject"));
}

// ---- Files ----

TEST_F(Mailbox, FilesBelowTheHomeDirectory)
{
    // 49 bytes make one full uuencoded line of 45, whose length is written as M (32 + 45), and one
    // of 4, written as $ (32 + 4). The zeros come out as spaces.
    write_file("home/cats", std::string(45, '\0') + "Cat!");
    Visitor alice("alice");
    expect_answers(
        alice, {
                   {"d note.txt", "a note\n"},
                   {"du cats",
                    "begin 755 " + path("home/cats") + "\nM" + std::string(60, ' ') + "\n$0V%T(0  \n \nend\nsize 49\n"},
                   {"d ../ftpusers", "Permission denied.\n"},
                   {"w ..", "Permission denied.\n"},
                   {"d none", "Can't open \"" + path("home/none") + "\": No such file or directory\n"},
                   {"u no/such", "Can't create \"" + path("home/no/such") + "\": No such file or directory\n"},
                   {"u new.txt\nOne\n\nTwo\n/Ex", "Send file,  " + HOW_TO_END},
                   {"d new.txt", "One\n\nTwo\n"},
                   {"z cats", ""},
                   {"z cats", "Zap failed: No such file or directory\n"},
               });
    EXPECT_THAT(alice.say("w"), ContainsRegex("new.txt +9 .*note.txt +7 "));
    EXPECT_THAT(read_file("log"),
                AllOf(HasSubstr("MBOX upload: " + path("home/new.txt")), HasSubstr("MBOX Zap: " + path("home/cats"))));
}

TEST_F(Mailbox, UploadThatFailsLeavesTheOldFile)
{
    Visitor alice("alice");
    EXPECT_THAT(alice.say("u note.txt\nnew\n\x01"), EndsWith("Aborted.\n>\n"));
    std::string answer;
    {
        // The limit is reached long before the 900 lines are in. The rest must still be taken as
        // text of the upload and not as commands, with the error reported at the end.
        const DiskFull full(100);
        answer = alice.say("u note.txt\n" + numbered_lines(900) + "/ex");
    }
    EXPECT_THAT(answer, EndsWith(HOW_TO_END + "Can't write \"" + path("home/note.txt") + "\": File too large\n>\n"));
    // A lost connection doesn't finish an upload, although it does finish a private message.
    alice.say("u note.txt\nnew");
    alice.leave();
    EXPECT_EQ(read_file("home/note.txt"), "a note\n");
}

// ---- Gateways ----

const std::string TRYING = "Trying ...  The escape character is: CTRL-X\n";
const std::string BACK = WONT_ECHO + "\n>\n";

TEST_F(Mailbox, TelnetGatewayRelaysUntilEitherSideEndsIt)
{
    ScriptedServer host(7000, [](const std::string& line) -> std::string {
        // An empty line stands for the moment of connecting. The server offers to echo, asks for
        // option 13 and sends a bare command, F1, ahead of its text, in which FF FF is one data
        // byte of 255.
        if (line.empty())
            return "\xff\xfb\x01\xff\xfd\x0d\xff\xf1hello\xff\xff\r\n";
        return line == "quit\r\n" ? ScriptedServer::HANG_UP : "got it\r\n";
    });
    Visitor alice("alice");
    EXPECT_EQ(alice.say("t here.test 7000"), TRYING + "*** connected to 127.0.0.1:7000.\nhello\xff\xff\n");
    EXPECT_EQ(alice.say("Ping"), "got it\n");
    // The gateway answers the host's negotiation itself, with DONT and WONT, and passes none of it
    // to the caller. F1 needs no reply.
    EXPECT_EQ(host.heard, "\xff\xfe\x01\xff\xfc\x0dPing\r\n");
    EXPECT_EQ(run("mbox"), "Users:\nTelnet  (alice @ 127.0.0.1)         <-->  Telnet   (127.0.0.1)\n\n");
    // What follows the escape on the same line is discarded, not run as a mailbox command.
    EXPECT_EQ(alice.say("\x18 dropped"), BACK);

    alice.say("t here.test 7000");
    alice.say("Ping");
    EXPECT_EQ(alice.say("quit"), "\n*** reconnected to N0BBS\n\n" + BACK);
    expect_answers(alice, {{"t here.test 7001", TRYING + "*** busy from 127.0.0.1:7001\n\n"},
                           {"t nowhere", "Unknown host nowhere\n"},
                           // 72536 would wrap to the server's 7000
                           {"t here.test 72536", "Port must be 1 to 65535: 72536\n"}});
}

TEST_F(Mailbox, GatewayToACallerWhoDoesNotReadHoldsNothingUpAndLosesNothing)
{
    const std::string flood = numbered_lines(3000);
    const ScriptedServer host(7000, [&](const std::string&) { return flood; });
    // A plain socket pair takes the place of Visitor, so that nothing is read until the test asks
    // for it.
    auto [ours, theirs] = sock_pair_create(sock_kind::stream).value();
    sock_eol_set(theirs, "\n");
    proc_create("mbox", MBX_STACK, [s = theirs.release()] { mbx_incom(s, mbx_kind::tip); });
    for (const char* line : {"alice\n", "pw\n", "t here.test 7000\n"}) {
        sock_put_string(ours, line);
        advance(1000);
    }
    advance(60'000);
    EXPECT_THAT(run("mbox"), HasSubstr("Local   (here.test)                 <-->  Telnet   (127.0.0.1)"));
    std::string heard;
    while (!heard.ends_with("line 3000\n"))
        heard += sock_recv_data(ours, 60'000).value();
    EXPECT_THAT(heard, EndsWith("7000.\n" + flood));
}

TEST_F(Mailbox, GatewayToAHostThatDoesNotReadEndsWithItsCaller)
{
    const OwnedSocket deaf = sock_create(sock_family::internet, sock_kind::stream);
    ASSERT_TRUE(sock_bind(deaf, ipsock{0, 7000}) && sock_listen(deaf, true));
    Visitor alice("alice");
    alice.say("t here.test 7000");
    {
        const Alarm limit(60'000);
        // More than 400'000 characters with no reader at the far end; typing them must still come
        // to an end.
        alice.type(numbered_lines(40'000));
    }
    alice.leave(sock_how::both);
    EXPECT_TRUE(mbx_sessions.empty());
}

TEST_F(Mailbox, GatewayQueuesLittleForARadioCallerWhoIsNotReady)
{
    const OwnedSocket listener = sock_create(sock_family::internet, sock_kind::stream);
    ASSERT_TRUE(sock_bind(listener, ipsock{0, 7000}) && sock_listen(listener, true));
    Visitor caller(ax25_addr_make("K8MMO"));
    caller.say("t here.test 7000");
    const OwnedSocket host(sock_accept(listener));
    const Socket link = mbx_sessions.front()->socket;
    const std::string row(100, 'x');
    // 70 rows of 100 characters come 2.1 seconds apart, 7'000 in all. Passed on one by one they
    // could leave 70 packets waiting; fewer than 30 may queue, and yet all the characters must
    // arrive.
    for (int turn = 0; turn < 70; ++turn) {
        sock_send_data(host, as_bytes(row));
        advance(2100);
    }
    EXPECT_LT(sock_qlen(link, sock_direction::output), 30);
    EXPECT_EQ(caller.heard(), std::string(70 * row.size(), 'x'));
}

TEST_F(Mailbox, FingerAndOperator)
{
    write_file("finger/bob", "Bob's plan\n");
    run("start finger");
    ScriptedServer chat(87, [](const std::string&) { return ""; });
    Visitor alice("alice");
    EXPECT_THAT(alice.say("f bob@here.test"),
                HasSubstr("*** connected to 127.0.0.1:finger.\nBob's plan\n\n*** reconnected"));
    EXPECT_THAT(alice.say("f"), HasSubstr("\nCurrent remote users:\nUsers:\nTelnet  (alice @ 127.0.0.1)"));
    expect_answers(
        alice, {{"f a b", "Usage: F user@host  or  F @host  or  F user.\n"}, {"f @far.test", "Permission denied.\n"}});

    alice.say("o");
    EXPECT_THAT(chat.heard, ContainsRegex("^\\*\\*\\* Incoming call from alice@127.0.0.1:[0-9]+ \\*\\*\\*\r\n$"));
    alice.type("\x18");
    run("mbox attend off");
    EXPECT_EQ(alice.say("o"), "Sorry - the system is unattended.\a\n>\n");
    // With an operator address set, the call goes out even though the system is unattended.
    run("mbox operator 127.0.0.1");
    EXPECT_EQ(alice.say("o"), TRYING + "*** connected to 127.0.0.1:ttylink.\n");
}

// A caller who goes while a name server is asked about one of many hosts that he named at once. After a reset
// nothing more that he sent is done; after a close the rest may be, since it came first.
TEST_F(Mailbox, ACallerWhoGoesIsNotKeptForTheNameServer)
{
    run("domain addserver 192.0.2.53");
    const std::string idle = sessions();
    for (const std::string command : {"t h", "s bob@h"}) {
        std::string commands;
        // Twenty different names, so that a cached answer to one can't shorten the wait for the
        // next.
        for (int host = 0; host < 20; ++host)
            commands += command + std::to_string(host) + ".slow.test\r";
        for (const sock_how end : {sock_how::both, sock_how::sending}) {
            Visitor caller("n0sys");
            caller.type(commands + "s alice\rsubject\rtext\r/ex\r");  // in one segment, since only LF flushes
            caller.leave(end);
            EXPECT_TRUE(eventually([&] { return sessions() == idle; }, 5000)) << command;
            const std::string sent = take_jobs();
            if (end == sock_how::both) {
                EXPECT_EQ(sent, "") << command;
            }
        }
    }
}

TEST_F(Mailbox, RadioGatewayCallsUnderTheUsersCallsign)
{
    const std::string ports = "Available ports:\nax0    \n\n";
    Visitor sysop("n0sys");
    expect_answers(
        sysop,
        {
            {"c", "Syntax: 'C <node>'        for NET/ROM connects\n        'C <port> <call>' for AX.25 connects\n\n"},
            {"c node", ""},
            {"c ax9 n0bbs", "Unknown port ax9\n" + ports},
            {"c loopback n0bbs", "Port loopback not usable for AX.25 connects\n" + ports},
            {"c ax0 toolongcall", "Bad call toolongcall\n"},
            {"c ax0 n0bbs a b c d e f g h", "Too many digipeaters\n"},
            {"c ax0 n0bbs toolongcall", "Bad digipeater toolongcall\n"},
        });
    EXPECT_THAT(sysop.say("c ax0 n0bbs"), StartsWith(TRYING + "*** connected to N0BBS.\n[ZAV-H$]\n"));
    // The call goes out as N0SYS-15: SSID 0 is turned into 15, so the outgoing link can be told
    // from the user's own.
    EXPECT_THAT(sysop.say("m"),
                AllOf(HasSubstr("<-->  Downlink (N0BBS on ax0)\n"), HasSubstr("Uplink  (N0SYS-15 on ax0)")));
    EXPECT_THAT(sysop.say("b"), EndsWith("Mailbox.\n\n*** reconnected to N0BBS\n\n" + BACK));

    EXPECT_EQ(sysop.say("c ax0 n0body n0digi"), TRYING);
    EXPECT_THAT(run("ax25 route"), ContainsRegex("N0BODY.*N0DIGI"));
    // The escape works while the call is still being made, and the text before it isn't run as a
    // command.
    EXPECT_EQ(sysop.say("dropped\x18"), ">\n");
    run("ax25 retry 1");
    sysop.say("c ax0 n0body");
    advance(600'000);
    EXPECT_EQ(sysop.heard(), "*** timeout with N0BODY\n\n>\n");
}

// ---- Sysop mode ----

// Anybody can send any callsign on the air.
TEST_F(Mailbox, SysopModeNeedsAPasswordOfARadioCaller)
{
    const std::string warning = "\n\aType 'exit' to return\n\nBe VERY careful!!\n";
    Visitor radio(ax25_addr_make("N0SYS"));
    // The radio caller is refused as long as there is no password, while the telnet user has given
    // one at his login. Setting one opens the way for the radio caller too.
    EXPECT_EQ(radio.say("@"), DENIED);
    Visitor sysop("n0sys");
    EXPECT_EQ(sysop.say("@"), warning + "Net> ");
    run("mbox password secret");
    EXPECT_THAT(radio.say("@"), StartsWith(warning));
}

// A line that waits for a name server, and one behind it that the sysop sent before he reset.
TEST_F(Mailbox, ASysopWhoResetsHasNoMoreOfHisLinesRun)
{
    run("domain addserver 192.0.2.53");
    const std::string idle = sessions();
    Visitor sysop("n0sys");
    sysop.say("@");
    sysop.type("smtp gateway slow.test\rhostname gone.test\r");  // in one segment, since only LF flushes
    sysop.leave(sock_how::both);
    EXPECT_TRUE(eventually([&] { return sessions() == idle; }, 3'600'000));
    // The second line would have renamed the host. The wait above is an hour at most, as the first
    // line may have to sit out its lookup.
    EXPECT_EQ(host_name, "here.test");
}

TEST_F(Mailbox, SysopAnswersTheChallengeAndGetsTheConsole)
{
    const std::string warning = "\n\aType 'exit' to return\n\nBe VERY careful!!\n";
    const std::string password = "The quick brown fox";
    Visitor sysop("n0sys");
    EXPECT_EQ(sysop.say("@"), warning + "Net> ");
    EXPECT_EQ(sysop.say("mbox pass \"" + password + "\"\nhostname\nexit"), "Net> here.test\nNet> >\n");
    EXPECT_THAT(read_file("log"), AllOf(HasSubstr("MBOX sysop: mbox pass *\n"), HasSubstr("MBOX sysop: hostname\n")));

    sysop.say("@");
    EXPECT_EQ(sysop.say("wrong\n"), ">\n");
    // The challenge is a row of zero-based positions in the password. The loop ends at the first
    // thing that isn't a number, and at() throws if a position lies outside.
    std::istringstream positions(sysop.say("@").substr(warning.size()));
    std::string answer;
    for (size_t position = 0; positions >> position;)
        answer += password.at(position);
    EXPECT_EQ(answer.size(), 5u);
    // The right answer may stand among other lines and have characters after it, so somebody
    // listening in can't tell which part counted. The empty line that say adds at the end closes
    // the answer.
    EXPECT_EQ(sysop.say("decoy\n" + answer + "xyz\ndecoy\n"), "Net> ");

    // What he starts does not keep him connected.
    sysop.say("telnet 127.0.0.1");
    // Dropping the telnet session returns him to the mailbox prompt, and "b" must then hang up,
    // with nothing that he started holding the line open.
    EXPECT_THAT(sysop.type("\x18"), EndsWith(">\n"));
    sysop.say("b");
    EXPECT_TRUE(sysop.hung_up_on());
}

}  // namespace
}  // namespace zav::test
