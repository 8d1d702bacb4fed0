// The cache file, which keeps what the resolver has learnt across restarts, and the process that rewrites it.
// Its ttls count from its modification time. It is replaced by a rename, so a search under way keeps the old one.
#pragma once

#include "net/transport/dns/record.h"

namespace zav {

// The file's records that match any key, aged. It yields as it reads.
dns_records dfile_search(const dns_records& keys);

// Has the file rewritten once no reply has come for the time that is set.
void dfile_schedule_update();

// The exit hook: a rewrite that is pending is done at once.
void dfile_exit();

}  // namespace zav
