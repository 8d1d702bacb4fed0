// Reads "host[/bits]", the way in which routes and access entries name a range of addresses.
// Without a length it is one host.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

struct ip_prefix {
    u32 address = 0;
    u16 bits = 0;
};

// `everything` is the word for all addresses. Nothing after "Unknown host". It may wait for a name server.
std::optional<ip_prefix> lookup_prefix(const std::string& text, std::string_view everything);

}  // namespace zav
