// A station on a recording interface, whose test plays the name servers.
// Messages are put together here as RFC 1035 lays them out, without the station's codec.
#pragma once

#include <optional>

#include "kernel/text.h"
#include "net/transport/dns/resolver.h"
#include "tests/support/link.h"

namespace zav::test {

// Header bits: 0x8000 marks a reply, 0x0400 an authoritative one, 0x0100 recursion desired and
// 0x0080 recursion available. The lowest four bits are the result code, 3 for a name that does not
// exist.
constexpr u16 AUTHORITATIVE = 0x8580;
constexpr u16 RECURSIVE = 0x8180;
constexpr u16 NO_SUCH_NAME = 0x8583;

// The question's name, by a compression pointer.
inline const Frame ASKED = {0xC0, 12};

// The length goes in front as one byte, so "ns" becomes 02 6e 73 and "" a single 0. More than 255
// characters would not fit the count.
inline Frame counted(std::string_view characters)
{
    return Frame{static_cast<u8>(characters.size())} + text(characters);
}

// Only dots separate labels; newlines and spaces pass through, so tests can build awkward names.
// Nothing checks the lengths.
inline Frame name(std::string_view dotted)
{
    Frame labels;
    for (const std::string& label : txt_split(dotted, "."))
        labels = labels + counted(label);
    return labels + Frame{0};
}

inline Frame rr(const Frame& owner, u16 type, u32 ttl, const Frame& data)
{
    return owner + be16(type) + be16(1) + be32(ttl) + be16(data.size()) + data;
}

struct seen_query {
    u32 server = 0;
    u16 port = 0;
    Frame message;
};

struct reply_fields {
    u16 flags = RECURSIVE;
    std::vector<Frame> answers, authority, additional;
};

class Resolver : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        link.emplace();
        ASSERT_EQ(run("route add 192.0.2.0/24 if0"), "");
    }

    // The link goes before the scenario under it, the reverse of SetUp.
    void TearDown() override
    {
        link.reset();
        Scenario::TearDown();
    }

    // Starts a lookup in a process of its own; `found` is set when it has ended.
    proc* look_up(const std::string& host)
    {
        found.reset();
        proc* asker = proc_create("asker", 512, [this, host] { found = dns_name_to_addr(host); });
        settle();
        return asker;
    }

    // Empties the link, so a query is returned once and other traffic is thrown away. Protocol 17
    // is UDP; the server is the datagram's destination and the port is the station's own.
    std::vector<seen_query> queries()
    {
        std::vector<seen_query> all;
        for (const Frame& datagram : link->take()) {
            const Frame udp = ip_payload(datagram);
            if (datagram[9] == 17 && get16(udp, 2) == 53)
                all.push_back({get32(datagram, 16), get16(udp, 0), slice(udp, 8)});
        }
        return all;
    }

    // A failed EXPECT does not end the test, so a missing query yields a blank 12-byte header that
    // reply_to can still cut up.
    seen_query one_query()
    {
        const std::vector<seen_query> all = queries();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? seen_query{.message = Frame(12)} : all[0];
    }

    // Copies the id and leaves the question at offset 12, where ASKED points. The counts follow
    // the lists, so a message with a false count has to be built by hand.
    static Frame reply_to(const seen_query& query, const reply_fields& fields)
    {
        Frame message = slice(query.message, 0, 2) + be16(fields.flags) + be16(1) + be16(fields.answers.size()) +
                        be16(fields.authority.size()) + be16(fields.additional.size()) + slice(query.message, 12);
        for (const std::vector<Frame>& section : {fields.answers, fields.authority, fields.additional}) {
            for (const Frame& record : section)
                message = message + record;
        }
        return message;
    }

    void send(const seen_query& query, const Frame& message)
    {
        link->inject(udp_datagram({.source = query.server}, 53, query.port, message));
    }

    // A whole lookup that takes exactly one query.
    std::optional<u32> ask(const std::string& host, const reply_fields& fields)
    {
        look_up(host);
        const seen_query query = one_query();
        send(query, reply_to(query, fields));
        // Still empty if the reply did not end the lookup.
        return found;
    }

    std::optional<Link> link;
    std::optional<u32> found;
};

}  // namespace zav::test
