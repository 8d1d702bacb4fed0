// What RIP receives: requests for our table, and the rules by which a neighbour's routes enter it (RFC 1058).
// It all runs in the UDP upcall; RIP has no process of its own.
#pragma once

#include "kernel/list.h"

namespace zav {

extern bool rip_merge;
extern u16 rip_trace;

// A gateway whose messages are ignored.
struct rip_refuse : Record {
    u32 address = 0;
};

// Newest first.
extern List<rip_refuse> rip_refuse_list;

// May wait for memory.
void rip_refuse_add(u32 address);
void rip_refuse_remove(u32 address);

// False if something else has RIP's port.
bool rip_open();
void rip_close();

}  // namespace zav
