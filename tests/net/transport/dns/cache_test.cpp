/*
 * Checks how the station's domain cache is read from domain.txt, aged, trimmed, searched and
 * written back. A test lays down the file with write_cache before its first lookup, or fills the
 * cache through learn, which plays one server reply. It then looks names up directly, or compares
 * the text that rewritten returns once the cache has been forced to disk. Expected texts spell out
 * order, tabs and remaining lifetimes, so a change in any of these shows up here.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "net/transport/dns/cache_file.h"
#include "platform/clock.h"
#include "tests/net/transport/dns/fixture.h"

namespace zav::test {
namespace {

class Cache : public Resolver {
protected:
    // Lifetimes in the file count from its modification time, so seconds_ago shortens them: with
    // 1000, a lifetime of 3600 has 2600 left.
    void write_cache(std::string_view contents, i64 seconds_ago = 0)
    {
        write_file("domain.txt", contents);
        const timespec when{pc_calendar_now() - seconds_ago, 0};
        const timespec times[] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, path("domain.txt").c_str(), times, 0), 0);
    }

    // The answers arrive by a real lookup, so host must have no live record yet: ask expects
    // exactly one query.
    void learn(const std::string& host, std::vector<Frame> answers)
    {
        run("domain addserver 192.0.2.2");
        ask(host, {.answers = std::move(answers)});
    }

    // Takes the exit path, which writes without the usual delay; the processes must settle before
    // the file is read.
    std::string rewritten()
    {
        dfile_exit();
        settle();
        return read_file("domain.txt");
    }
};

// Comments, the {99} record, the one without data and the SOA whose bracket never closes are
// dropped. A blank owner repeats the one before, @ is the suffix until $ORIGIN replaces it, and
// the SOA's missing fifth number becomes 0. A record without a lifetime is written without one;
// old., with 5 s of life in a file 1000 s old, is written with 0.
TEST_F(Cache, ARewritePutsTheNewFirstAndKeepsWhatTheOperatorWrote)
{
    run("domain suffix example.org.");
    write_cache("# comment\n"
                "@ IN NS ns\n"
                "$ORIGIN lab.org.\r\n"
                "@ IN SOA ns.lab.org. me.lab.org. ( ; start\n"
                "\n"
                "; nothing\n"
                "  4000000000 2 ; serial and refresh\n"
                "  3 4 )\n"
                "gw a 192.0.2.9\n"
                "\tHINFO PC Linux\n"
                "  <3> MX 10 gw.lab.org.\n"
                "odd {99} x\n"
                "nodata IN A\n"
                "old. 5 A 192.0.2.10\n"
                "new.org. 0 A 192.0.2.11\n"
                "open. SOA a b ( 1\n",
                1000);
    // This reply replaces the expired new.org. record from the file and, being the newest, goes to
    // the front.
    learn("new.org", {rr(ASKED, 1, 3600, be32(PEER_IP))});
    EXPECT_EQ(rewritten(), "new.org.\t3600\tIN\tA\t192.0.2.2\n"
                           "example.org.\tIN\tNS\tns\n"
                           "$ORIGIN lab.org.\n"
                           "lab.org.\tIN\tSOA\tns.lab.org.\tme.lab.org.\t4000000000\t2\t3\t4\t0\n"
                           "gw.lab.org.\tIN\tA\t192.0.2.9\n"
                           "gw.lab.org.\tIN\tHINFO\tPC\tLinux\n"
                           "gw.lab.org.\t<3>\tMX\t10\tgw.lab.org.\n"
                           "old.\t0\tIN\tA\t192.0.2.10\n");
    EXPECT_FALSE(exists("domain.tmp"));

    run("domain cache clean on");
    learn("more.org", {});
    EXPECT_THAT(rewritten(), testing::AllOf(HasSubstr("new.org."), Not(HasSubstr("old."))));
}

// The delay starts anew with each reply: 298 s after the second, and 398 s after the first,
// nothing is written yet. When the file appears, b.org has aged about 300 s and a.org 400 s, hence
// 3300 and 3200, or one less if another second has begun.
TEST_F(Cache, TheFileIsWrittenOnceAfterTheLastReply)
{
    learn("a.org", {rr(ASKED, 1, 3600, be32(1))});
    advance(100'000);
    learn("b.org", {rr(ASKED, 1, 3600, be32(2))});
    advance(298'000);
    EXPECT_FALSE(exists("domain.txt"));
    advance(4000);
    EXPECT_THAT(read_file("domain.txt"),
                testing::MatchesRegex("b.org.\t3(300|299)\tIN\tA\t0.0.0.2\na.org.\t3(200|199)\tIN\tA\t0.0.0.1\n"));
    EXPECT_THAT(run("ps"), Not(HasSubstr("domain update")));
}

TEST_F(Cache, AFailedRewriteLeavesTheOldFile)
{
    write_cache("gw. A 192.0.2.9\n");
    // A file inside domain.tmp makes that name a directory, so the temporary file cannot be
    // created. The old text must keep its spaces, where a rewrite would put tabs.
    write_file("domain.tmp/in-the-way", "");
    learn("a.org", {rr(ASKED, 1, 3600, be32(1))});
    EXPECT_EQ(rewritten(), "gw. A 192.0.2.9\n");
    EXPECT_EQ(screen(), "dfile_update: can't create " + path("domain.tmp") + "!\n");
}

// These records carry text that domain.txt would read differently: a newline begins a new record,
// a space a new field, # or ; a comment, and ( a continued line. Only the plain record of the
// asked name may come out.
TEST_F(Cache, AServerCannotAddLinesOrFields)
{
    const std::string label(60, 'x');
    // Three labels of 60 and two dots make 182 characters, a legal name alone, but 364 when it is
    // both owner and target on one line.
    const std::string long_name = label + '.' + label + '.' + label;
    learn("a.org", {
                       rr(name("x\nbank A 6"), 1, 60, be32(1)),
                       rr(name("bank 9999999"), 1, 60, be32(1)),
                       rr(name("$origin"), 1, 60, be32(1)),
                       rr(name("#a"), 1, 60, be32(1)),
                       rr(name("b"), 5, 60, name("open(")),
                       rr(name("c"), 15, 60, be16(1) + name("cut;here")),
                       rr(name("d"), 16, 60, counted("x\nbank. A 1")),
                       rr(name("e"), 13, 60, counted("") + counted("os")),
                       rr(name(long_name), 5, 60, name(long_name)),
                       rr(name("1.2.0.192.in-addr.arpa"), 12, 60, name("me\r\nRCPT")),
                       rr(ASKED, 1, 60, be32(2)),
                   });
    EXPECT_EQ(rewritten(), "a.org.\t60\tIN\tA\t0.0.0.2\n");
    EXPECT_EQ(run("hostname if0"), "Interface address not resolved\n");
}

// Of a's 3600 s, 1000 went by before the file was read and 10 after, which leaves 2590; the 77 s
// before it was written do not count. b has expired but still gives its address, and c and d have
// no lifetime to lose.
TEST_F(Cache, RecordsAgeFromTheFilesTimeAndTheCacheIsTrimmed)
{
    advance(77'000);
    write_cache("a. 3600 IN A 0.0.0.1\nb. 900 A 0.0.0.2\nc. A 0.0.0.3\nd. A 0.0.0.4\n", 1000);
    // The lookups set the order of the cache: a, used last, is listed first, and d is dropped when
    // the size shrinks to 3.
    for (const char* host : {"d", "c", "b", "a"})
        EXPECT_NE(dns_name_to_addr(host), 0u);
    run("domain cache size 3");
    // A size of 0 is not accepted, so the 3 stays.
    run("domain cache size 0");
    advance(10'000);
    EXPECT_EQ(run("domain cache list"), "a.\t2590\tIN\tA\t0.0.0.1\nb.\t0\tIN\tA\t0.0.0.2\nc.\tIN\tA\t0.0.0.3\n");
    EXPECT_EQ(run("domain cache size"), "memory cache size: 3\n");
}

TEST_F(Cache, TheSuffixCompletesNames)
{
    EXPECT_EQ(dns_qualify_name("host.x25net"), "host.x25net.");
    EXPECT_EQ(run("domain suffix lab.org."), "");
    EXPECT_EQ(run("domain suffix other.org"), " other.org is not a valid suffix.\n");
    // A final dot marks a complete name. Without one the last label decides: dept may end a name
    // and only gets its dot, while depts and x2 are followed by the suffix. A bracketed address
    // gets neither.
    const std::pair<const char*, const char*> cases[] = {
        {"host", "host.lab.org."},       {"host.", "host."},
        {"host.dept", "host.dept."},     {"host.depts", "host.depts.lab.org."},
        {"host.x2", "host.x2.lab.org."}, {"[10.1.2.3]", "10.1.2.3"},
    };
    for (const auto& [typed, qualified] : cases)
        EXPECT_EQ(dns_qualify_name(typed), qualified);

    // The record's name has no final dot, so the suffix in force at the time of the match
    // completes it; case does not count.
    const dns_rr short_name{{.type = DNS_A, .ttl = 1, .has_data = true}, "host"};
    EXPECT_TRUE(dns_rr_match(dns_question("HOST.Lab.org.", DNS_A), short_name));
    EXPECT_FALSE(dns_rr_match(dns_question("host.bad.org.", DNS_A), short_name));
    run("domain suffix none");
    EXPECT_FALSE(dns_rr_match(dns_question("host.lab.org.", DNS_A), short_name));
    EXPECT_EQ(run("domain suffix"), "No domain suffix defined.\n");
}

TEST_F(Cache, AddressesAreChosenByRouteAndAliasesFollowedOnlySoFar)
{
    std::string file = "many. A 203.0.113.1\n A 192.0.2.5\n A 192.0.2.6\n A 198.51.100.1\n"
                       "far. A 203.0.113.1\n A 203.0.113.2\n"
                       "n11. A 0.0.0.11\n";
    // From n0 it takes 11 aliases to reach n11, from n2 only 9. The longer chain is given up with
    // 0.
    for (int i = 0; i < 11; ++i)
        file += txt_printf("n%d. CNAME n%d.\n", i, i + 1);
    write_cache(file);
    run("route add 198.51.100.0/24 if0 192.0.2.2 5");
    // The direct route wins over the one through a gateway and over no route at all; between .5
    // and .6 the later is taken. Neither address of far has a route, so its first is given.
    EXPECT_EQ(dns_name_to_addr("many"), ip4(192, 0, 2, 6));
    EXPECT_EQ(dns_name_to_addr("far"), ip4(203, 0, 113, 1));
    EXPECT_EQ(dns_name_to_addr("n2"), 11u);
    EXPECT_EQ(dns_name_to_addr("n0"), 0u);
}

TEST_F(Cache, NamesExchangersAndMailboxes)
{
    write_cache("1.2.0.192.in-addr.arpa. PTR gw.dept.org\n"
                "one.lab.org. A 0.0.0.1\n"
                "two.lab.org. A 0.0.0.2\n"
                "lab.org. MX 5 unknown.org.\n MX 10 one.lab.org.\n MX 10 two.lab.org.\n MX 20 one.lab.org.\n"
                "*.org. MX 1 one.lab.org.\n"
                "staff.lab.org. MG ann\n MG bob.far.org.\n");
    EXPECT_EQ(run("hostname if0"), "Hostname set to gw.dept.org\n");
    EXPECT_EQ(dns_addr_to_name(STATION_IP, true), "gw");
    EXPECT_EQ(dns_addr_to_name(2), "two.lab.org");
    // The exchanger at 5 has no address and is passed over; of the two at 10 the later wins. The
    // wildcard's 1 does not count, since lab.org has MX records of its own.
    EXPECT_EQ(dns_mail_exchanger("lab.org"), 2u);
    // The PTR record turns the address into gw.dept.org, which *.org. covers although two labels
    // stand before org.
    EXPECT_EQ(dns_mail_exchanger("192.0.2.1"), 1u);
    EXPECT_EQ(dns_mail_exchanger("lab.com"), 0u);

    run("domain suffix lab.org.");
    EXPECT_THAT(dns_mailbox_lookup("staff"), ElementsAre(testing::Field(&dns_rr::target, "ann.lab.org."),
                                                         testing::Field(&dns_rr::target, "bob.far.org.")));
}

}  // namespace
}  // namespace zav::test
