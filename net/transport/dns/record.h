// Resource records (RFC 1035): the one form in which the resolver keeps replies, cache-file entries and questions.
// A record is a plain value; the memory cache keeps its own copies in the station's heap.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

constexpr u16 DNS_CLASS_IN = 1;

enum dns_type : u16 {
    DNS_UNKNOWN = 0,
    DNS_A = 1,
    DNS_NS = 2,
    DNS_CNAME = 5,
    DNS_SOA = 6,
    DNS_MB = 7,
    DNS_MG = 8,
    DNS_MR = 9,
    DNS_PTR = 12,
    DNS_HINFO = 13,
    DNS_MX = 15,
    DNS_TXT = 16,
};

enum class dns_source : u8 {
    file = 1,
    question = 4,  // the four sections of a reply
    answer = 5,
    authority = 6,
    additional = 7,
    local = 8,  // a question that the station asks
    hint = 9,   // asks for any name that has a given address
};

// The ttl of a record that neither ages nor expires.
constexpr i32 DNS_TTL_NONE = std::numeric_limits<i32>::min();

// Everything in a record but its texts.
struct dns_rr_numbers {
    dns_source source = dns_source::local;
    u16 rclass = DNS_CLASS_IN;
    u16 type = DNS_UNKNOWN;
    i32 ttl = 0;            // seconds; 0 is expired
    bool has_data = false;  // false in a question, and in the negative answer to one

    u32 address = 0;           // A
    u16 preference = 0;        // MX
    std::array<u32, 5> soa{};  // serial, refresh, retry, expire, minimum
};

struct dns_rr : dns_rr_numbers {
    std::string name;    // the owner
    std::string target;  // the first name or text of the data
    std::string second;  // SOA: the mailbox; HINFO: the operating system
};

using dns_records = std::vector<dns_rr>;

dns_rr dns_question(std::string_view name, u16 type);

// True for the types whose data is one name or text.
bool dns_type_has_one_name(u16 type);

// True if the record answers the key, which is a question, or is replaced by it, if the key is a newer record.
bool dns_rr_match(const dns_rr& key, const dns_rr& record);
bool dns_rr_match_any(const dns_records& keys, const dns_rr& record);

void dns_rr_age(dns_rr_numbers& record, i64 seconds);
size_t dns_rr_count_expired(const dns_records& records);

}  // namespace zav
