// What the operator can set about the resolver, with the defaults.
// The `domain` command changes these; the name servers are in query.h.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

struct dns_settings_record {
    std::string suffix;  // empty, or ends with a dot
    i32 maxwait = 60;    // seconds; the most that a server's timeout is doubled to
    i16 retry = 2;       // further rounds of the servers; 0 or less: no limit
    bool trace = false;
    bool translate = false;
    bool verbose = true;
    bool xyzzy = false;  // ask the servers even while the start-up file runs

    bool clean = false;  // leave expired records out of the cache file
    i16 size = 20;       // how many of the cache file's records stay in memory
    i16 wait = 300;      // seconds from the last reply until the cache file is rewritten
};

inline dns_settings_record dns_settings;

}  // namespace zav
