// The IP options that a router acts on: loose and strict source routes, and record route (RFC 791).
// Every other option is passed on as it is.
#pragma once

#include "net/inet/header.h"

namespace zav {

struct ip_option_outcome {
    bool drop = false;
    bool strict = false;        // the destination must be the next hop
    bool rewritten = false;     // the header needs a fresh checksum
    std::optional<u8> problem;  // where in the header an option is wrong or full
};

// Takes the next step of a source route, which changes the destination, and records our address where asked to.
ip_option_outcome ip_options_apply(ip_hdr& ip);

}  // namespace zav
