// The name servers, and the query that asks them in turn over UDP and leaves what a reply says of the question in
// the memory cache. Each server has a timeout learnt from its replies; the one that answered last is asked first.
#pragma once

#include "kernel/list.h"
#include "kernel/rtt.h"
#include "net/transport/dns/record.h"

namespace zav {

constexpr i64 DNS_FIRST_TIMEOUT_MS = 5000;
// The most aliases that are followed from a name.
constexpr size_t DNS_MOST_ALIASES = 10;

struct dns_server : Record {
    u32 address = 0;
    i64 timeout = DNS_FIRST_TIMEOUT_MS;
    rtt_estimate rtt{.srtt = DNS_FIRST_TIMEOUT_MS};
    u32 queries = 0;
    u32 responses = 0;
    u32 timeouts = 0;
};

extern List<dns_server> dns_servers;

// No server is asked until the start-up file has set the network up. Bound by station/.
extern const bool& dns_startup_done;

void dns_server_add(u32 address);

// Waits until a server has replied, the retries are spent or the operator resets the session.
void dns_query(const dns_rr& question);

}  // namespace zav
