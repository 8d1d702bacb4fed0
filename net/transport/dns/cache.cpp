#include "net/transport/dns/cache.h"

#include <algorithm>

#include "kernel/list.h"
#include "kernel/text.h"
#include "kernel/timer.h"
#include "net/transport/dns/settings.h"

namespace zav {

namespace {

// Every reply puts off the rewrite after which its records can be trimmed, so they need a limit of their own.
constexpr size_t MOST_NEW_RECORDS = 1000;

struct cached_rr : Record {
    dns_rr_numbers numbers;
    HeapBytes texts;  // name, target and second, end to end
    size_t name_size = 0;
    size_t target_size = 0;
};

List<cached_rr> cache;
i64 last_aged = 0;

HeapPtr<cached_rr> pack(const dns_rr& record)
{
    const std::string texts = record.name + record.target + record.second;
    HeapPtr<cached_rr> entry = mem_new<cached_rr>();
    if (!entry || !(entry->texts = HeapBytes::make(texts.size())))
        return nullptr;
    std::ranges::copy(as_bytes(texts), entry->texts.bytes().begin());
    entry->numbers = record;
    entry->name_size = record.name.size();
    entry->target_size = record.target.size();
    return entry;
}

dns_rr unpack(const cached_rr& entry)
{
    const std::string_view texts = entry.texts.text();
    return {entry.numbers, std::string(texts.substr(0, entry.name_size)),
            std::string(texts.substr(entry.name_size, entry.target_size)),
            std::string(texts.substr(entry.name_size + entry.target_size))};
}

// An expired record that stayed beside the negative answer would send every lookup to the servers again.
void drop_expired_answers(const dns_rr& negative)
{
    cache.erase_if([&](const cached_rr& entry) {
        return entry.numbers.ttl == 0 && entry.numbers.type == negative.type &&
               txt_equal_nocase(unpack(entry).name, negative.name);
    });
}

}  // namespace

dns_records dns_mem_search(const dns_records& keys)
{
    const i64 now = pc_clock_secs();
    const i64 elapsed = now - std::exchange(last_aged, now);
    dns_records found;
    int from_file = 0;
    size_t from_replies = 0;
    cache.erase_if([&](cached_rr& entry) {
        dns_rr_age(entry.numbers, elapsed);
        if (dns_rr record = unpack(entry); dns_rr_match_any(keys, record)) {
            found.push_back(std::move(record));
            return true;
        }
        if (entry.numbers.source == dns_source::file)
            return ++from_file > dns_settings.size;
        return ++from_replies > MOST_NEW_RECORDS;
    });
    return found;
}

void dns_mem_add(const dns_records& records)
{
    cached_rr* const old_front = cache.front();
    for (const dns_rr& record : records) {
        if (HeapPtr<cached_rr> entry = pack(record))
            cache.insert(old_front, std::move(entry));
    }
}

void dns_mem_replace(const dns_records& records)
{
    dns_mem_search(records);
    for (const dns_rr& record : records) {
        if (record.source == dns_source::question)
            drop_expired_answers(record);
    }
    dns_mem_add(records);
}

dns_records dns_mem_all()
{
    dns_records all;
    for (const cached_rr& entry : cache)
        all.push_back(unpack(entry));
    return all;
}

dns_records dns_mem_collect_new()
{
    dns_records fresh;
    for (cached_rr& entry : cache) {
        if (entry.numbers.source == dns_source::file)
            continue;
        fresh.push_back(unpack(entry));
        entry.numbers.source = dns_source::file;
    }
    return fresh;
}

}  // namespace zav
