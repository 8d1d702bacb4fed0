// Internet addresses and endpoints, and their text forms.
// An address is a 32-bit number in host order, whose most significant byte is the first of the dotted four.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

struct ipsock {
    u32 address = 0;
    u16 port = 0;

    bool operator==(const ipsock&) const = default;
};

std::string addr_to_text(u32 address);
// Lenient: brackets and blanks are skipped, missing parts are 0, and no part is checked against 255.
u32 addr_from_text(std::string_view text);
// "address:port", with the name of a well-known port.
std::string addr_endpoint_text(ipsock endpoint);

}  // namespace zav
