// Reads the ranges of addresses that the ip, route and arp commands name.
// It may wait for a name server, and gives nothing after printing "Unknown host".
#pragma once

#include <optional>
#include <string>

#include "console/lookup.h"

namespace zav {

struct ip_prefix {
    u32 address = 0;
    u16 bits = 0;
};

// "host[/bits]", or the word `everything`. Without a length it is one host; a length is 0 to 32.
std::optional<ip_prefix> lookup_prefix(const std::string& text, std::string_view everything);

}  // namespace zav
