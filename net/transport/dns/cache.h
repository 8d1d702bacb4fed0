// The resolver's memory cache: one list in the station's heap, newest first, that is aged whenever it is searched.
// Nothing here waits; a record for which there is no memory is not kept.
#pragma once

#include "net/transport/dns/record.h"

namespace zav {

// Takes the records that match any key off the cache. The others are aged, and those from the cache file are
// trimmed to the size that is set.
dns_records dns_mem_search(const dns_records& keys = {});

// Puts the records in front, in their order.
void dns_mem_add(const dns_records& records);
// The same, in place of the older records that they supersede.
void dns_mem_replace(const dns_records& records);

dns_records dns_mem_all();
// The records that came in replies. From now on they count as the cache file's.
dns_records dns_mem_collect_new();

}  // namespace zav
