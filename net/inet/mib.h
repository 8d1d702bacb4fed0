// Protocol counters, numbered and named as in the Internet MIB (RFC 1213).
// A table is indexed by the counter's number, so its slot 0 is unused.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

struct mib_slot {
    const char* name = nullptr;
    u32 value = 0;
};

// The named slots, two to a line.
std::string mib_text(std::span<const mib_slot> table);

}  // namespace zav
