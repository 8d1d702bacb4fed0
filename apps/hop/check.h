// The hop check: finds the routers on the way to a host, by probes whose time to live runs out one step farther each.
// A probe is an empty UDP datagram to a port that nobody serves, so the host itself answers "port unreachable".
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

struct hop_settings {
    bool trace = false;  // log every answer
    u16 maxttl = 30;
    u16 maxwait = 5;  // seconds
    u16 queries = 3;  // for each time to live
};
extern hop_settings hop_config;

// Runs in a session of its own, and gives the command's result.
int hop_check(const std::string& host, bool show_names);

}  // namespace zav
