/*
 * Drives the resolver's queries from both ends: a process of the station looks a name up while the
 * test reads the query off the link and answers as the server, or as somebody else. The tests
 * follow the choice of server, the timeouts and retries, the matching of replies to queries, and
 * what a reply may put into the cache. Waiting is done by moving the clock with advance or
 * eventually, so the timing constants matter as much as the messages. The last test needs no
 * station and hands damaged messages straight to the decoder.
 */
#include "net/transport/dns/query.h"

#include <set>

#include "console/interpreter.h"
#include "kernel/timer.h"
#include "net/transport/dns/message.h"
#include "tests/net/transport/dns/fixture.h"

namespace zav::test {
namespace {

constexpr u32 HOST = ip4(198, 51, 100, 7);
constexpr u32 OTHER_SERVER = ip4(192, 0, 2, 3);
const reply_fields HOST_REPLY{.answers = {rr(ASKED, 1, 30, be32(HOST))}};

class Query : public Resolver {
protected:
    void SetUp() override
    {
        Resolver::SetUp();
        run("domain addserver 192.0.2.2");
    }
};

// Each of the four bad replies is wrong in one respect: the server's address, its port, the id, or
// a length of one byte. None may end the lookup, which still waits for the right reply afterwards.
TEST_F(Query, AsksLearnsTheRoundTripAndIgnoresStrangers)
{
    run("domain trace on");
    look_up("Gw.example.org");
    const seen_query query = one_query();
    // The id is cut off as it varies. The rest is a header with only recursion desired and one
    // question, of type A and class 1, with the case of the name as typed.
    EXPECT_EQ(slice(query.message, 2), hex("0100 0001 0000 0000 0000") + name("Gw.example.org") + hex("0001 0001"));

    const Frame forged = reply_to(query, {.answers = {rr(ASKED, 1, 30, be32(1))}});
    link->inject(udp_datagram({.source = OTHER_SERVER}, 53, query.port, forged));
    link->inject(udp_datagram({}, 54, query.port, forged));
    send(query, be16(get16(forged, 0) + 1) + slice(forged, 2));
    send(query, slice(forged, 0, 1));
    // These 200 ms also become the round trip measured below.
    advance(200);
    EXPECT_FALSE(found);

    // Offset 0x0f is 3 bytes into the question, past the label Gw, so c00f stands for example.org.
    // Type 28 is not taken apart and is shown as {28}. The header's 12 bytes, the question's 20
    // and records of 16, 17, 28 and 21 make the 114 in the trace.
    send(query, reply_to(query, {.flags = AUTHORITATIVE,
                                 .answers = HOST_REPLY.answers,
                                 .authority = {rr(hex("c00f"), 2, 60, counted("ns") + hex("c00f"))},
                                 .additional = {rr(ASKED, 28, 60, Frame(16)),
                                                rr(ASKED, 13, 60, counted("PC") + counted("Linux"))}}));
    EXPECT_EQ(found, HOST);
    EXPECT_EQ(screen(),
              "dns_query: querying server 192.0.2.2 for Gw.example.org.\n"
              "dns_query: received message length 114, errno 0\n"
              "response id " +
                  std::to_string(get16(forged, 0)) +
                  " (rtt 200 ms) qr 1 opcode 0 aa 1 tc 0 rd 1 ra 1 rcode 0\n"
                  "1 questions:\nGw.example.org. type A class 1\n"
                  "1 answers:\nGw.example.org.\t30\tIN\tA\t198.51.100.7\n"
                  "1 authority:\nexample.org.\t60\tIN\tNS\tns.example.org.\n"
                  "2 additional:\nGw.example.org.\t60\tIN\t{28}\nGw.example.org.\t60\tIN\tHINFO\tPC\tLinux\n");
    // A new server starts with srtt 5000 and mdev 0. A round trip of 200 ms gives srtt (7 * 5000 +
    // 200) / 8 = 4400 and mdev 4800 / 4 = 1200; the timeout is 4400 + 4 * 1200 = 9200.
    EXPECT_EQ(run("domain list"), "Server address          srtt    mdev    timeout  queries responses timeouts\n"
                                  "192.0.2.2               4400    1200      9200         1         1         0\n");
    EXPECT_EQ(dns_name_to_addr("gw.EXAMPLE.org"), HOST);
    EXPECT_THAT(queries(), IsEmpty());
}

// The server added last is asked first. Each gets three queries, with waits of 5, 10 and 20 s, so
// both together take 70 s, just within the 72 allowed.
TEST_F(Query, SilentServersAreAskedInTurnUntilTheRetriesAreSpent)
{
    run("domain addserver 192.0.2.3");
    run("domain maxwait 30");
    // Taken after the setup commands, so that only what the lookup itself fails to give back would
    // show.
    const std::string before = resources();
    look_up("host");
    ASSERT_TRUE(eventually([&] { return found.has_value(); }, 72'000));
    EXPECT_EQ(found, 0u);
    std::vector<u32> asked;
    for (const seen_query& query : queries())
        asked.push_back(query.server);
    EXPECT_THAT(asked, ElementsAre(OTHER_SERVER, PEER_IP, OTHER_SERVER, PEER_IP, OTHER_SERVER, PEER_IP));
    // The timeout doubles with each silence; after 20 s it would be 40, but maxwait holds it at
    // 30.
    EXPECT_THAT(run("domain list"),
                HasSubstr("192.0.2.2               5000       0     30000         3         0         3"));
    EXPECT_EQ(resources(), before);

    look_up("host");
    EXPECT_EQ(one_query().server, OTHER_SERVER);
    // Just past the 30 s timeout of the first server, so the query has moved on to the second.
    advance(30'200);
    const seen_query second = one_query();
    send(second, reply_to(second, HOST_REPLY));
    EXPECT_EQ(found, HOST);
    // The server that answered has moved to the front and is asked first from now on.
    look_up("another");
    EXPECT_EQ(one_query().server, PEER_IP);
}

// With retry 0 the queries go on without end, so the lookup needs another way out: an alert to its
// process, or the loss of the server it depends on.
TEST_F(Query, WithoutALimitAQueryEndsByAResetOrWithItsLastServer)
{
    run("domain retry 0");
    proc* asker = look_up("host");
    advance(600'000);
    EXPECT_GT(queries().size(), 10u);
    proc_alert(asker, PROC_RESET);
    settle();
    EXPECT_EQ(found, 0u);

    look_up("host");
    EXPECT_EQ(run("domain dropserver 192.0.2.9"), "Not found\n");
    // The server is removed while a lookup waits for it. The lookup must still end, although retry
    // is 0.
    EXPECT_EQ(run("domain dropserver 192.0.2.2"), "");
    EXPECT_TRUE(eventually([&] { return found.has_value(); }, 61'000));
}

TEST_F(Query, NothingIsSentDuringStartUpOrFromAProcessThatMustNotBlock)
{
    {
        // The lookup runs in the test's own process here, and must return at once because a wait
        // would switch away. The braces end the ban before the rest of the test.
        const NoSwitch pinned;
        EXPECT_EQ(dns_name_to_addr("host"), 0u);
    }
    startup_done = false;
    run("domain xyz");
    // During start-up a server given by name cannot be looked up, so the command fails without
    // sending anything.
    EXPECT_EQ(run("domain addserver host"), "Resolver host unknown\n");
    EXPECT_THAT(queries(), IsEmpty());
    run("domain xyzzy");
    EXPECT_EQ(ask("host", HOST_REPLY), HOST);
}

TEST_F(Query, NamesThatDoNotFitAreNotAsked)
{
    const std::string label(63, 'a');
    // 3 * 63 + 61 characters and 3 dots make 253. In a message each label has a length byte and
    // the name a final zero, 3 * 64 + 62 + 1 = 255, the most that RFC 1035 allows.
    const std::string longest = label + '.' + label + '.' + label + '.' + std::string(61, 'b');
    // A label of 64, a name one character too long, one far too long, and an empty label.
    for (const std::string& host : {label + 'a', longest + 'b', std::string(5000, 'c'), std::string("a..b")})
        EXPECT_EQ(dns_name_to_addr(host), 0u);
    EXPECT_THAT(queries(), IsEmpty());
    EXPECT_EQ(ask(longest, HOST_REPLY), HOST);
}

TEST_F(Query, OnlyAnAuthoritativeNoIsRememberedAndCanBeRenewed)
{
    // The last 20 bytes are the SOA's five numbers, all zero. The 3600 s for which the no is kept
    // therefore come from the record's lifetime.
    const Frame soa = rr(name("org"), 6, 3600, name("ns.org") + name("me.org") + Frame(20));
    const struct {
        const char* host;
        reply_fields reply;
        i64 seconds;
    } cases[] = {
        {"a.org", {.flags = NO_SUCH_NAME, .authority = {soa}}, 3600},
        {"b.org", {.flags = AUTHORITATIVE}, 600},
    };
    for (const auto& each : cases) {
        // Each round checks that the no still holds 2 s before its end, then goes 1 s past it. The
        // second round's ask needs a fresh query, which proves that the first no had run out and
        // that a new one can take its place.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(ask(each.host, each.reply), 0u);
            advance((each.seconds - 2) * 1000);
            EXPECT_EQ(dns_name_to_addr(each.host), 0u);
            EXPECT_THAT(queries(), IsEmpty());
            advance(3000);
        }
    }
    // The same result code without the authoritative bit is not kept, so the next ask sends a
    // query at once.
    EXPECT_EQ(ask("c.org", {.flags = RECURSIVE | 3}), 0u);
    EXPECT_EQ(ask("c.org", HOST_REPLY), HOST);
}

TEST_F(Query, AnExpiredRecordIsAskedForAgainAndBeatsNoAnswer)
{
    ask("host", HOST_REPLY);
    advance(40'000);
    // The 30 s of life are over, so the server is asked again. It stays silent for all three
    // queries, and the old address is returned in place of none.
    EXPECT_EQ(dns_name_to_addr("host"), HOST);
    EXPECT_EQ(queries().size(), 3u);
    // A lifetime with the top bit set counts as 0. The address still serves this lookup, and its
    // record replaces the old one.
    EXPECT_EQ(ask("host", {.answers = {rr(ASKED, 1, 0x80000000, be32(HOST + 1))}}), HOST + 1);
    EXPECT_EQ(run("domain cache list"), "host.\t0\tIN\tA\t198.51.100.8\n");
}

TEST_F(Query, IdsCannotBeFoundFromTheClock)
{
    // Three retries after the first query make the four collected below.
    run("domain retry 3");
    look_up("host");
    std::vector<std::pair<i64, u16>> sent;
    for (int query = 0; query < 4; ++query) {
        std::vector<seen_query> seen;
        ASSERT_TRUE(eventually([&] { return !(seen = queries()).empty(); }, 120'000));
        sent.emplace_back(pc_clock_ms(), get16(seen.front().message, 0));
    }
    std::set<i64> drifts;  // of the ids from the clock
    // Ids counted off the clock would all lie the same distance from it and leave a single value
    // in the set. The mask keeps the difference within 16 bits, as the ids are.
    for (const auto& [time, id] : sent)
        drifts.insert((id - time) & 0xFFFF);
    EXPECT_GT(drifts.size(), 1u);
}

// A forger must guess the port as well as the id, and only the query that is waiting can be answered.
TEST_F(Query, EachQueryGoesFromAPortOfItsOwnThatCannotBeGuessed)
{
    run("domain retry 19");
    // A wait of at most 1 s brings the 20 queries, one and 19 retries, well within the 60 s below.
    run("domain maxwait 1");
    const std::string before = resources();
    look_up("host");
    ASSERT_TRUE(eventually([&] { return found.has_value(); }, 60'000));
    std::vector<u16> ports;
    for (const seen_query& query : queries())
        ports.push_back(query.port);
    ASSERT_EQ(ports.size(), 20u);
    // Every query opened a port of its own; all of them must have been given back.
    EXPECT_EQ(resources(), before);
    const auto [lowest, highest] = std::ranges::minmax(ports);
    EXPECT_GE(lowest, 1024);
    EXPECT_GT(highest - lowest, 10'000) << "ports taken one after another";
    // Ports drawn at random may repeat, so a few doubles among the 20 are allowed.
    EXPECT_GE(std::set<u16>(ports.begin(), ports.end()).size(), 16u);

    look_up("host");
    const seen_query first = one_query();
    std::vector<seen_query> later;
    ASSERT_TRUE(eventually([&] { return !(later = queries()).empty(); }, 2000));
    const seen_query second = later.front();
    // Right in every field, but for a query that has been given up, so it comes too late.
    send(first, reply_to(first, HOST_REPLY));
    Frame other_id = reply_to(second, HOST_REPLY);
    // Flipping one bit is sure to give a different id; the port is the right one.
    other_id[0] ^= 0x80;
    send(second, other_id);
    // Shorter than the 1 s wait, so the second query is still open for its true reply.
    advance(200);
    EXPECT_FALSE(found);
    send(second, reply_to(second, HOST_REPLY));
    EXPECT_EQ(found, HOST);
}

// A reply may tell of the name asked, of the aliases that lead from it and of the addresses of the hosts that they
// name, and of nothing else.
TEST_F(Query, AReplyCanTellOnlyOfTheQuestion)
{
    constexpr u32 FORGED = ip4(203, 0, 113, 66);
    const Frame victim = rr(name("victim.test"), 1, 3600, be32(FORGED));
    look_up("www.test");
    const seen_query query = one_query();
    send(query,
         reply_to(query, {.answers = {rr(ASKED, 5, 60, name("far.test")), rr(name("far.test"), 1, 60, be32(HOST))},
                          .authority = {rr(name("test"), 2, 60, name("ns.test"))},
                          .additional = {rr(name("ns.test"), 1, 60, be32(FORGED)), victim}}));
    EXPECT_EQ(found, HOST);
    // The alias and the address it leads to are kept. The name server's record and address and the
    // unrelated victim are not, though they came in the same reply.
    EXPECT_EQ(run("domain cache list"), "far.test.\t60\tIN\tA\t198.51.100.7\nwww.test.\t60\tIN\tCNAME\tfar.test.\n");

    // A mail exchanger's address comes with it, and nothing else of it.
    proc_create("asker", 512, [this] { found = dns_mail_exchanger("mail.test"); });
    settle();
    const seen_query mx = one_query();
    // The MX record names relay.test, so its address is accepted; its HINFO record, of the same
    // owner, is not.
    send(mx, reply_to(mx, {.answers = {rr(ASKED, 15, 60, be16(10) + name("relay.test"))},
                           .additional = {rr(name("relay.test"), 1, 60, be32(HOST + 1)),
                                          rr(name("relay.test"), 13, 60, counted("PC") + counted("Linux")), victim}}));
    EXPECT_EQ(found, HOST + 1);
    EXPECT_THAT(run("domain cache list"), Not(HasSubstr("HINFO")));

    // A reply to another question is no reply, even an authoritative no.
    look_up("victim.test");
    // That a query goes out at all shows that the victim records sent twice above were never
    // cached.
    const seen_query other = one_query();
    // Only the header is kept, with its count of one question. The loop adds another name, type
    // MX, class 3, and no question at all.
    const Frame no = slice(reply_to(other, {.flags = NO_SUCH_NAME}), 0, 12);
    for (const Frame& question : {name("bait.test") + hex("0001 0001"), name("victim.test") + hex("000f 0001"),
                                  name("victim.test") + hex("0001 0003"), Frame()})
        send(other, no + question);
    // The question is right this time, but id, flags and question count are zero.
    send(other, hex("0000 0000 0000") + slice(no, 6) + name("victim.test") + hex("0001 0001"));
    advance(200);
    // Had any of these been believed, found would hold 0 instead of being empty.
    EXPECT_FALSE(found);
    send(other, reply_to(other, {.answers = {rr(ASKED, 1, 60, be32(HOST + 2))}}));
    EXPECT_EQ(found, HOST + 2);
    EXPECT_THAT(run("domain cache list"), Not(HasSubstr("203.0.113.66")));
}

TEST_F(Query, AServerThatFailsOrRefusesIsPassedOver)
{
    for (const u16 rcode : {u16{2}, u16{5}}) {
        // Dropping and adding puts this server in front again, since the good answer in the round
        // before moved the other one there. It also starts its counts afresh.
        run("domain dropserver 192.0.2.3");
        run("domain addserver 192.0.2.3");
        look_up(txt_printf("host%u", rcode));
        const seen_query first = one_query();
        EXPECT_EQ(first.server, OTHER_SERVER);
        // The reply carries a usable address, which the result code must void. The next server is
        // asked without any wait, as the clock is not moved.
        send(first, reply_to(first, {.flags = static_cast<u16>(RECURSIVE | rcode), .answers = HOST_REPLY.answers}));
        const seen_query second = one_query();
        EXPECT_EQ(second.server, PEER_IP);
        send(second, reply_to(second, HOST_REPLY));
        EXPECT_EQ(found, HOST);
    }

    // When every server refuses, asking again would bring the same; and none has earned the first place.
    look_up("nowhere");
    for (const u32 server : {PEER_IP, OTHER_SERVER}) {
        const seen_query query = one_query();
        EXPECT_EQ(query.server, server);
        send(query, reply_to(query, {.flags = RECURSIVE + 5}));
    }
    EXPECT_EQ(found, 0u);
    EXPECT_THAT(queries(), IsEmpty());
    const std::string list = run("domain list");
    EXPECT_LT(list.find("192.0.2.2 "), list.find("192.0.2.3 "));
    // The server added again in the second round has been asked twice since. A refusal counts as a
    // response, not as a timeout.
    EXPECT_THAT(list, EndsWith("         2         2         0\n"));
}

TEST(Message, DamageKeepsOnlyTheRecordsInFrontOfIt)
{
    // The header promises 0xffff answers but one good record follows, so the decoder always runs
    // on into the tail.
    const Frame head =
        hex("0001 8180 0001 ffff 0000 0000") + name("a") + hex("0001 0001") + rr(ASKED, 1, 1, be32(HOST));
    // The head is 12 + 7 + 16 = 35 bytes long, so this pointer, 0xC023, leads to the first byte of
    // whatever is put after it.
    const Frame here = be16(0xC000 + head.size());
    const Frame label = counted(std::string(63, 'x'));
    Frame long_name;
    for (int i = 0; i < 8; ++i)
        long_name = long_name + label;
    const Frame damage[] = {
        {},                                               // the count promises more
        rr(here, 1, 1, be32(HOST)),                       // a pointer to itself
        rr(counted("x") + here, 1, 1, be32(HOST)),        // a loop through a label
        rr(hex("ffff"), 1, 1, be32(HOST)),                // a pointer out of the message
        rr(ASKED, 5, 1, hex("3f 61")),                    // a label past the end
        rr(long_name + Frame{0}, 1, 1, be32(HOST)),       // a name of 512 characters
        ASKED + hex("0010 0001 00000001 ffff 61"),        // text past the end
        ASKED + hex("0001 0001 00000001 ffff c0000201"),  // an address that claims to go on
        rr(ASKED, 13, 1, hex("01 61 09 62")),             // a character string past the end
        rr(ASKED, 6, 1, ASKED + ASKED + Frame(19)),       // numbers past the end
    };
    // The tail must be refused without losing the good record before it.
    for (const Frame& tail : damage)
        EXPECT_EQ(dns_msg_decode(head + tail).answers.size(), 1u) << testing::PrintToString(tail);
    // The record ends with the head's last byte, so any shorter piece must decode to no answers.
    for (size_t size = 0; size < head.size(); ++size)
        EXPECT_THAT(dns_msg_decode(slice(head, 0, size)).answers, IsEmpty());
}

}  // namespace
}  // namespace zav::test
