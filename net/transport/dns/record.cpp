/*
 * Decides which stored records a key matches, and lowers their ttls as time passes. dns_rr_match
 * compares class and type first, then goes by the key's source: a hint is compared by data alone,
 * other keys by name, and keys that are not local need the same data or an expired record as well.
 */
#include "net/transport/dns/record.h"

#include <algorithm>

#include "kernel/text.h"
#include "net/transport/dns/settings.h"

namespace zav {

namespace {

// True if `full` is `name` in the default domain.
bool is_short_form(std::string_view name, std::string_view full)
{
    const std::string& suffix = dns_settings.suffix;
    // The size test comes first and keeps the later indexing in range. With suffix "example.org.",
    // "host" and "host.example.org." fit, as 4 + 1 + 12 = 17.
    return !suffix.empty() && full.size() == name.size() + 1 + suffix.size() && txt_starts_nocase(full, name) &&
           full[name.size()] == '.' && txt_equal_nocase(full.substr(name.size() + 1), suffix);
}

bool same_data(const dns_rr& a, const dns_rr& b)
{
    if (!a.has_data || !b.has_data)
        return false;
    switch (a.type) {
    case DNS_A:
        return a.address == b.address;
    case DNS_SOA:
        // Only the first number, the zone's serial, is compared.
        return a.soa.front() == b.soa.front();
    case DNS_HINFO:
        return a.target == b.target && a.second == b.second;
    default:
        // The preference of an MX record does not count. Types not handled here never compare as
        // equal.
        return (a.type == DNS_MX || dns_type_has_one_name(a.type)) && txt_equal_nocase(a.target, b.target);
    }
}

}  // namespace

dns_rr dns_question(std::string_view name, u16 type)
{
    dns_rr question;
    question.name = name;
    question.type = type;
    return question;
}

bool dns_type_has_one_name(u16 type)
{
    constexpr std::array TYPES{DNS_NS, DNS_CNAME, DNS_MB, DNS_MG, DNS_MR, DNS_PTR, DNS_TXT};
    return std::ranges::count(TYPES, type) != 0;
}

bool dns_rr_match(const dns_rr& key, const dns_rr& record)
{
    const bool asked = key.source == dns_source::local;
    // A local question for an address also matches an alias under that name, so the caller can
    // follow it.
    const bool redirects = record.type == DNS_CNAME || record.type == DNS_PTR;
    if (key.rclass != record.rclass || (key.type != record.type && !(asked && redirects)))
        return false;
    if (key.source == dns_source::hint)
        return same_data(key, record);

    const bool short_form = is_short_form(record.name, key.name);
    if (!short_form && !txt_equal_nocase(record.name, key.name))
        return false;
    if (asked || (short_form && !record.has_data))
        return true;
    // An expired record matches whatever its data, provided that the key has data.
    return key.has_data && (record.ttl == 0 || same_data(key, record));
}

bool dns_rr_match_any(const dns_records& keys, const dns_rr& record)
{
    return std::ranges::any_of(keys, [&](const dns_rr& key) { return dns_rr_match(key, record); });
}

void dns_rr_age(dns_rr_numbers& record, i64 seconds)
{
    // A negative ttl does not age. The result stops at 0, as going below would turn an expired
    // record into one of those: 600 less 1000 gives 0.
    if (record.ttl > 0)
        record.ttl = static_cast<i32>(std::max<i64>(record.ttl - seconds, 0));
}

size_t dns_rr_count_expired(const dns_records& records)
{
    return std::ranges::count_if(records, [](const dns_rr& record) { return record.ttl == 0; });
}

}  // namespace zav
