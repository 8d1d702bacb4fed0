// What RIP sends: the whole table at intervals, changed routes at once, and requests.
// It needs no endpoint, so announcements go on while RIP's input is stopped.
#pragma once

#include "kernel/timer.h"
#include "net/if/iface.h"
#include "net/inet/address.h"

namespace zav {

struct rip_counters {
    u32 sent = 0;
    u32 rcvd = 0;
    u32 requests = 0;
    u32 responses = 0;
    u32 unknown = 0;
    u32 bad_version = 0;
    u32 not_ip = 0;
    u32 refused = 0;
};
extern rip_counters rip_stats;

// A neighbour, or a broadcast address, that gets our announcements.
struct rip_dest : Record {
    u32 address = 0;
    u32 interval = 0;      // seconds
    bool split = false;    // split horizon: routes are not announced through their own interface
    iface* ifp = nullptr;  // of the route toward it when it was added
    timer next;
};

// Newest first.
extern List<rip_dest> rip_dest_list;

// False if there is no route to the address. May wait for memory.
bool rip_dest_add(u32 address, u32 interval, bool split);
void rip_dest_remove(u32 address);

enum class rip_scope { every_route, changed_routes };

// None of these yields.
void rip_send_table(ipsock to, bool split, rip_scope scope);
void rip_send_triggered();
// False when memory is short.
bool rip_send_request(u32 gateway, u16 local_port);

// For if_detach_hooks.
void rip_forget_iface(iface& ifp);

}  // namespace zav
