// The callbook server, which tells who holds a callsign.
// A client sends the callsign on one line; the server answers with the record, or a reason, and closes.
#pragma once

#include "apps/common/listener.h"

namespace zav {

constexpr u16 CALLBOOK_PORT = 1235;

extern server callbook_service;

// The clients served, and the operator's own lookups.
inline u32 callbook_requests = 0;

}  // namespace zav
