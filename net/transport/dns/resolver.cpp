/*
 * Answers questions about names and addresses by trying the memory cache, then the cache file,
 * then the name servers. Searching the memory cache takes the records out of it, so each path that
 * searches also hands them back with dns_mem_add. dns_find_rr does this for one set of questions
 * and dns_find_chase repeats it along a chain of aliases. Host and mail lookups are built on the
 * chase, reverse lookups on dns_find_rr directly, and mailbox lookups stop at the cache file.
 */
#include "net/transport/dns/resolver.h"

#include <algorithm>

#include "kernel/text.h"
#include "net/inet/address.h"
#include "net/inet/route.h"
#include "net/transport/dns/cache.h"
#include "net/transport/dns/cache_file.h"
#include "net/transport/dns/query.h"
#include "net/transport/dns/settings.h"

namespace zav {

namespace {

constexpr size_t LONGEST_TOP_LEVEL_LABEL = 4;

// What is found is the caller's to give back to the memory cache.
dns_records take_known(const dns_records& questions)
{
    dns_records found = dns_mem_search(questions);
    return found.empty() ? dfile_search(questions) : found;
}

// A last label of a few letters is taken for a top-level domain.
bool looks_complete(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view last = name.substr(dot + 1);
    // A name with a final dot has an empty last label, which passes both tests, so it counts as
    // complete.
    return last.size() <= LONGEST_TOP_LEVEL_LABEL && std::ranges::none_of(last, txt_is_digit);
}

// Of a host's addresses, the one with the cheapest route.
u32 nearest_address(const dns_records& records)
{
    // The first address stands if there is no route to any of them. If the only record is a
    // negative answer, its address is 0, which callers read as unknown.
    u32 address = records.front().address;
    if (records.size() == 1)
        return address;
    std::optional<i64> lowest;
    for (const dns_rr& record : records) {
        const route* way = record.has_data && record.type == DNS_A ? route_find_best(record.address) : nullptr;
        // On equal metrics the later record wins: with metrics 3, 2 and 2 the third address is
        // returned.
        if (way && (!lowest || way->metric <= *lowest)) {
            lowest = way->metric;
            address = record.address;
        }
    }
    return address;
}

u32 best_exchanger(std::string_view domain)
{
    u32 best = 0;
    u16 lowest = UINT16_MAX;
    for (const dns_rr& record : dns_find_chase(domain, DNS_MX)) {
        if (!record.has_data || record.type != DNS_MX || record.preference > lowest)
            continue;
        // The limit drops only when the exchanger's name resolves. With preferences 10, 20 and 30,
        // where the first has no address, 20 is chosen and 30 is then skipped.
        if (const u32 address = dns_name_to_addr(record.target)) {
            best = address;
            lowest = record.preference;
        }
    }
    return best;
}

}  // namespace

bool dns_is_dotted(std::string_view text)
{
    return text.find_first_not_of("0123456789.[]") == std::string_view::npos;
}

std::string dns_qualify_name(std::string_view text)
{
    if (dns_is_dotted(text))
        return addr_to_text(addr_from_text(text));
    std::string name(text);
    // The suffix brings its own final dot. With the suffix "test.", "gate" becomes "gate.test.",
    // while "gate.org" only gains a dot.
    if (!dns_settings.suffix.empty() && !looks_complete(name))
        name += '.' + dns_settings.suffix;
    if (!name.ends_with('.'))
        name += '.';
    return name;
}

dns_records dns_find_rr(const dns_records& questions)
{
    dns_records found = take_known(questions);
    if (found.empty() || dns_rr_count_expired(found) != 0) {
        // Expired records go back before the servers are asked, so that the second search still
        // finds them if no reply comes.
        dns_mem_add(found);
        dns_query(questions.front());
        found = dns_mem_search(questions);
    }
    dns_mem_add(found);
    return found;
}

dns_records dns_find_chase(std::string_view name, u16 type)
{
    std::string wanted = dns_qualify_name(name);
    // The limit ends a chain of aliases that leads back to itself.
    for (size_t links = 0; links < DNS_MOST_ALIASES; ++links) {
        dns_records found = dns_find_rr({dns_question(wanted, type)});
        // The first record decides. A negative answer of the wanted type is returned too, so
        // callers must look at has_data.
        if (found.empty() || found.front().type == type)
            return found;
        if (!found.front().has_data)
            break;
        wanted = found.front().target;
    }
    return {};
}

u32 dns_name_to_addr(std::string_view text)
{
    if (dns_is_dotted(text))
        return addr_from_text(text);
    const dns_records found = dns_find_chase(text, DNS_A);
    return found.empty() ? 0 : nearest_address(found);
}

dns_records dns_inverse_lookup(u32 address)
{
    // The lowest byte comes first: 0x01020304 gives "4.3.2.1.IN-ADDR.ARPA.".
    const std::string name = txt_printf("%u.%u.%u.%u.IN-ADDR.ARPA.", address & 0xFF, address >> 8 & 0xFF,
                                        address >> 16 & 0xFF, address >> 24);
    // The hint lets a cached A record with this address answer as well. It stands second because
    // only the first question goes to the servers.
    const dns_rr hint{{.source = dns_source::hint, .type = DNS_A, .has_data = true, .address = address}};
    return dns_find_rr({dns_question(name, DNS_PTR), hint});
}

std::optional<std::string> dns_addr_to_name(u32 address, bool short_form)
{
    for (const dns_rr& record : dns_inverse_lookup(address)) {
        if (!record.has_data || record.type == DNS_CNAME)
            continue;
        // An A record found through the hint has the host as its owner, while a PTR record has it
        // as its target.
        std::string name = record.type == DNS_A ? record.name : record.target;
        if (name.ends_with('.'))
            name.pop_back();
        return short_form && !name.starts_with('.') ? name.substr(0, name.find('.')) : name;
    }
    return std::nullopt;
}

u32 dns_mail_exchanger(std::string_view domain)
{
    const std::optional<std::string> name =
        dns_is_dotted(domain) ? dns_addr_to_name(addr_from_text(domain)) : std::string(domain);
    if (!name)
        return 0;
    u32 address = best_exchanger(*name);
    // Without an exchanger for the name itself, wildcards are tried from the nearest parent
    // outwards: for "a.b.org" first "*.b.org", then "*.org".
    for (size_t dot = name->find('.'); !address && dot != std::string::npos; dot = name->find('.', dot + 1))
        address = best_exchanger('*' + name->substr(dot));
    return address;
}

dns_records dns_mailbox_lookup(std::string_view name)
{
    const std::string owner = dns_qualify_name(name);
    dns_records found =
        take_known({dns_question(owner, DNS_MB), dns_question(owner, DNS_MG), dns_question(owner, DNS_MR)});
    for (dns_rr& record : found) {
        if (record.has_data && !dns_settings.suffix.empty() && !record.target.ends_with('.'))
            record.target += '.' + dns_settings.suffix;
    }
    // The records go back before the aliases are dropped from the result, or the cache would lose
    // those. They keep the suffix added above.
    dns_mem_add(found);
    // A question is also answered by an alias, which names a host and no mailbox.
    std::erase_if(found, [](const dns_rr& record) { return record.type == DNS_CNAME || record.type == DNS_PTR; });
    return found;
}

}  // namespace zav
