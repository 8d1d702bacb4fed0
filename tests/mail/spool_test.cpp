/*
 * Checks the mail spool from single header lines up to whole mailboxes. The header tests work on
 * strings alone, while those on the Spool fixture write files under spool/, call the mail
 * functions and read the files back. Additions to mailboxes and queued jobs go through a
 * MailTransaction, which holds their lock files until keep() makes the changes final or its
 * destructor takes them back. Malformed names, addresses and rules stand beside good ones, so a
 * change must keep the refusals as well as the results.
 */
#include <cstdlib>
#include <ctime>

#include "mail/spool/mailfile.h"
#include "mail/spool/queue.h"
#include "tests/mail/fixture.h"

namespace zav::test {
namespace {

using Spool = MailScenario;

TEST(MailHeader, TypesAndAddresses)
{
    EXPECT_EQ(mail_header_type("TO: x"), MAIL_TO);
    EXPECT_EQ(mail_header_type("Organization: x"), MAIL_ORGANIZATION);
    // A known type needs a space after the colon: "To:x" still counts as a header, though an
    // unknown one, while a space before the colon makes the line no header at all.
    EXPECT_EQ(mail_header_type("To:x"), MAIL_OTHER_HEADER);
    EXPECT_EQ(mail_header_type("To : x"), MAIL_NO_HEADER);
    EXPECT_EQ(mail_header_type("none"), MAIL_NO_HEADER);

    // Comments in parentheses nest and are skipped as a whole, and an address in angle brackets
    // wins over the words before it.
    EXPECT_EQ(mail_addr_header("From: Ann (the (real) one) <ann@a>"), "ann@a");
    EXPECT_EQ(mail_addr_header("To: (a (b) c) bob@b, carol@c"), "bob@b");
    EXPECT_EQ(mail_addr_header("To: bob@b(Bob B)"), "bob@b");
    // With true, the line is read as a continuation, so it needs no header name; the same kind of
    // text without it yields nothing, as "bob" shows below.
    EXPECT_EQ(mail_addr_header("\tbob, carol", true), "bob");
    EXPECT_EQ(mail_addr_header("To: <>"), "");
    EXPECT_EQ(mail_addr_header("To: (nobody)"), std::nullopt);
    EXPECT_EQ(mail_addr_header("bob"), std::nullopt);
}

TEST(MailHeader, DateHasTheWholeYearAndATrueZone)
{
    // The sign in TZ runs opposite to the one in the date: CET-1 lies an hour east and prints
    // +0100, while NST3:30 lies west, so 16:13 becomes 12:43 -0330.
    for (const auto& [zone, date] : {std::pair{"UTC0", "Sat, 05 Dec 2026 16:13:51 UTC\n"},
                                     {"GMT0", "Sat, 05 Dec 2026 16:13:51 UTC\n"},
                                     {"CET-1", "Sat, 05 Dec 2026 17:13:51 +0100\n"},
                                     {"NST3:30", "Sat, 05 Dec 2026 12:43:51 -0330\n"}}) {
        setenv("TZ", zone, 1);
        // The C library has to be told to read TZ again, or a later round could still use the zone
        // before it.
        tzset();
        EXPECT_EQ(mail_date(1796487231), date);
    }
}

TEST_F(Spool, LocksGoByTheCutNameAndStayInside)
{
    MailLock lock = mail_lock(station_file::mail_directory, "abcdefg/hij");
    EXPECT_THAT(files("spool/mail/*"), ElementsAre("abcdefg.lck"));
    // Case makes no second lock: while abcdefg.lck exists, the same name in capitals is refused.
    EXPECT_FALSE(mail_lock(station_file::mail_directory, "ABCDEFG"));
    mail_unlock(lock);
    // This lock is a temporary that ends with the statement, and its destructor removes the file,
    // which is why the directory is empty on the next line.
    EXPECT_TRUE(mail_lock(station_file::mail_directory, "abcdefg"));
    EXPECT_THAT(files("spool/mail/*"), IsEmpty());

    for (const char* name : {"../x", "..\\x", "a/../../x", "a\nb", ""}) {
        EXPECT_FALSE(mail_lock(station_file::mail_directory, name)) << name;
        EXPECT_EQ(mail_file_path(name), "") << name;
    }
}

TEST_F(Spool, SequenceStartsAgainAtOne)
{
    EXPECT_EQ(mail_next_seq(), 1);
    // The file holds the last number given out, so 41 leads to 42. A negative number, one of nine
    // digits, or 99999999, whose successor would need nine digits, starts the count again at 1.
    for (const auto& [stored, next] : {std::pair{"41", 42}, {"-7", 1}, {"99999999", 1}, {"123456789", 1}, {"", 1}}) {
        write_file("spool/mqueue/sequence.seq", stored);
        EXPECT_EQ(mail_next_seq(), next);
        EXPECT_EQ(read_file("spool/mqueue/sequence.seq"), std::to_string(next));
    }
}

TEST_F(Spool, AJobNeverReplacesAnotherOrGainsALine)
{
    write_file("spool/mqueue/1.wrk", "old");
    write_file("spool/mqueue/2.txt", "old");
    write_file("spool/mqueue/3.lck", "");
    // Writing a file beneath sequence.seq makes it a directory, so no number can be stored. The
    // queue must then find a free one itself: 1, 2 and 3 each have one file of some kind, which
    // leaves 4.
    write_file("spool/mqueue/sequence.seq/unwritable", "");
    File message = File::temporary();
    message.write("text\n");

    MailTransaction transaction;
    EXPECT_TRUE(mail_queue(transaction, message, "far", {{"bob@far"}}, "ann"));
    // The work file has one recipient per line, so a line break inside an address would add
    // eve@far as a recipient of her own.
    EXPECT_FALSE(mail_queue(transaction, message, "far", {{"bob@far\neve@far"}}, "ann"));
    EXPECT_FALSE(mail_queue(transaction, message, "far", {{"bob@far"}}, "ann\r"));
    transaction.keep();

    // The transaction is still alive here and 4.lck is already gone, so keep() itself gives up the
    // locks. The foreign 3.lck stays.
    EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("1.wrk", "2.txt", "3.lck", "4.txt", "4.wrk", "sequence.seq"));
    EXPECT_EQ(read_file("spool/mqueue/1.wrk") + read_file("spool/mqueue/2.txt"), "oldold");
    EXPECT_EQ(read_file("spool/mqueue/4.wrk"), "far\nann\nbob@far\n");
    EXPECT_EQ(read_file("spool/mqueue/4.txt"), "text\n");
}

TEST_F(Spool, AMessageIsKeptEverywhereOrTakenBackFromEverywhere)
{
    const std::string old = "From a\n\nold\n\n";
    write_file("spool/mail/ann.txt", old);
    File message = File::temporary();
    message.write("text\n");
    const auto add = [](File& out) { return out.write("From b\n\nnew\n\n"); };
    // The round that takes everything back goes first, so the second one starts from the old
    // mailbox and shows that nothing was left in its way.
    for (const bool keep : {false, true}) {
        {
            MailTransaction transaction;
            EXPECT_TRUE(transaction.extend("ann", add));
            EXPECT_TRUE(transaction.extend("bob", add));
            // The transaction already holds the lock on ann and must not be stopped by it. Taking
            // back has to return to the length before the first of the two additions.
            EXPECT_TRUE(transaction.extend("ann", add));
            EXPECT_TRUE(mail_queue(transaction, message, "far", {{"c@far"}}, "ann"));
            // Nobody else may add to the files or send the job while it can yet be taken back.
            EXPECT_THAT(files("spool/mail/*.lck"), testing::UnorderedElementsAre("ann.lck", "bob.lck"));
            EXPECT_EQ(files("spool/mqueue/*.lck").size(), 1);
            EXPECT_FALSE(exists("spool/mail.log"));
            if (keep)
                transaction.keep();
        }
        EXPECT_THAT(files("spool/mail/*.lck"), IsEmpty());
        EXPECT_THAT(files("spool/mqueue/*.lck"), IsEmpty());
        if (!keep) {
            EXPECT_EQ(read_file("spool/mail/ann.txt"), old);
            EXPECT_FALSE(exists("spool/mail/bob.txt"));
            // The sequence number is not given back, which is why the job kept in the second round
            // is number 2 in the log.
            EXPECT_THAT(files("spool/mqueue/*"), ElementsAre("sequence.seq"));
        }
    }
    EXPECT_EQ(read_file("spool/mail/ann.txt"), old + "From b\n\nnew\n\nFrom b\n\nnew\n\n");
    EXPECT_EQ(read_file("spool/mail/bob.txt"), "From b\n\nnew\n\n");
    EXPECT_EQ(files("spool/mqueue/*.wrk").size(), 1);
    EXPECT_THAT(read_file("spool/mail.log"), EndsWith(" queue job 2 To: c@far From: ann\n"));
}

TEST_F(Spool, RewriteRules)
{
    EXPECT_EQ(mail_rewrite("a"), std::nullopt);
    write_file("spool/rewrite", "#* comment\nlonely\n*%* $2\n*@old\t$1@new R\r\n*@new $1@$H\nd* $$$0$x$9$1$\n"
                                "loop* loop$1+ r\nwide* $1$1\n");
    EXPECT_EQ(mail_rewrite("a%b"), "b");
    EXPECT_EQ(mail_rewrite("ann@old"), "ann@here.test");
    EXPECT_EQ(mail_rewrite("dx"), "$x");
    // Each pass adds one plus sign, so the sixteen of them show where a rule that feeds itself is
    // stopped.
    EXPECT_EQ(mail_rewrite("loop"), "loop" + std::string(16, '+'));
    // $1$1 would make 400 characters out of 200; the result is cut at 255.
    EXPECT_EQ(mail_rewrite("wide" + std::string(200, 'w')), std::string(255, 'w'));
    for (const char* unmatched : {"#x", "lonely", "ann@OLD"})
        EXPECT_EQ(mail_rewrite(unmatched), std::nullopt);
}

TEST_F(Spool, Classes)
{
    write_file("domain.txt", "far.test. IN A 192.0.2.9\n");
    using enum mail_class;
    const std::tuple<std::string, mail_class, std::string> cases[] = {
        {"ann@HERE.test", local, "ann"},
        {"ann@[127.0.0.1]", local, "ann"},
        {"ann@far.test", remote, "ann@far.test"},
        {"a%b%far.test@here.test", remote, "a%b@far.test"},
        {"ann%nowhere", bad, "ann@nowhere"},
        {"ann@nowhere", bad, "ann@nowhere"},
        {"!ann", bad, "!ann"},
        {"a.b", bad, "a.b"},
        {"../x@here.test", bad, "../x"},
        {"@here.test", bad, ""},
        {"a\rb@far.test", bad, "a\rb@far.test"},
    };
    // The bindings are a copy, since classifying rewrites the address in place and the table is
    // const.
    for (auto [address, type, changed] : cases) {
        EXPECT_EQ(mail_classify_addr(address), type) << changed;
        EXPECT_EQ(address, changed);
    }
}

TEST_F(Spool, MailboxRecordsServeAsAliasesWithoutTheFile)
{
    write_file("domain.txt", "club. IN MG bob.far.test.\n");
    mail_list members;
    mail_alias(members, "club.");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].address, "bob@far.test");
    EXPECT_EQ(members[0].type, mail_class::remote);
}

TEST_F(Spool, AMessageKeepsItsIdentityThroughARewrite)
{
    const std::string body = "\n" + long_lines("\r\n") + "Status: of the body\n\n";
    // The mailbox has text before its first message, a folded Status header, CR LF line ends and a
    // body line that looks like a header. Only that last one may survive as a Status line.
    write_file("spool/mail/ann.txt",
               "junk\nFrom a\nTo: 1\n\none\n\nFrom b\nStatus: O\n more\nTo: 2\n" + body + "From c\n");
    const auto identities = [&] {
        File file = File::open(path("spool/mail/ann.txt"), file_mode::read);
        std::vector<mail_id> ids;
        for (MailScanner scanner(file); scanner.next_message();)
            ids.push_back(scanner.finish_message());
        return ids;
    };
    const std::vector<mail_id> before = identities();
    ASSERT_EQ(before.size(), 3u);

    const auto edit = [&](mail_id id) { return mail_edit{id == before[0], true, "X-Forwarded-To: bbs\n"}; };
    EXPECT_EQ(mail_file_rewrite("ann", edit), mail_rewritten::done);

    EXPECT_EQ(read_file("spool/mail/ann.txt"), "junk\nFrom b\nTo: 2\nX-Forwarded-To: bbs\n\n" + long_lines("\n") +
                                                   "Status: of the body\n\nFrom c\nX-Forwarded-To: bbs\n");
    // The rewrite dropped the Status header, added another and changed the line ends, yet the
    // identities must match, because callers pick messages by an identity taken earlier.
    EXPECT_THAT(identities(), ElementsAre(before[1], before[2]));
}

}  // namespace
}  // namespace zav::test
