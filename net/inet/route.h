// The routing table: longest prefix first, with lifetimes and hold-down for routes that were learned.
// It also chooses the source address and the MTU toward a destination.
#pragma once

#include "kernel/timer.h"
#include "net/if/iface.h"

namespace zav {

constexpr unsigned ROUTE_HOST_BITS = 32;
constexpr i32 ROUTE_UNREACHABLE = 16;  // the metric of a route that is held down

constexpr u32 route_mask(unsigned bits)
{
    return bits >= ROUTE_HOST_BITS ? ~u32{0} : ~(~u32{0} >> bits);
}

struct route : Record {
    u32 target = 0;
    unsigned bits = 0;  // 0: the default route
    u32 gateway = 0;    // 0: reached directly
    i32 metric = 0;
    iface* ifp = nullptr;     // never null: an interface's routes go before it does
    bool is_private = false;  // never announced
    bool changed = false;     // since the last triggered update
    timer lifetime;           // runs unless the route is permanent
    u32 uses = 0;
};

// Adds the route or replaces the one for that prefix. A lifetime of 0 makes it permanent.
// Null for a host route to ourselves, a tunnel that leads nowhere, or when there is no room to learn another.
route* route_set(u32 target, unsigned bits, u32 gateway, iface& ifp, i32 metric, i64 lifetime_secs, bool is_private);
// False if there is no such route.
bool route_remove(u32 target, unsigned bits);

route* route_find_best(u32 address);
route* route_find_exact(u32 target, unsigned bits);

enum class route_order { longest_first, shortest_first };
Survivors<route> route_all(route_order order = route_order::longest_first);

// The interface through which the route's datagrams really leave.
inline iface& route_outgoing(const route& path)
{
    return path.ifp->forward ? *path.ifp->forward : *path.ifp;
}

// 0 when there is no route.
u16 route_mtu_to(u32 address);
u32 ip_source_for(u32 dest);

// True if a datagram tunnelled to this gateway would enter the tunnel again and again.
bool route_tunnel_loops(u32 gateway);

// Removes every route that a shorter one with the same interface and gateway covers.
void route_merge(unsigned trace_level);

// The lifetime, in seconds, of a learned route when nothing better is known.
extern i32 rip_ttl;
// Holds a live route down and announces that; removes one that was held down.
void rip_route_expire(route& path);
// Tells the neighbours of the routes that have changed. Filled by station/.
extern void (*const route_announce_changes)();

// For if_detach_hooks.
void route_forget_iface(iface& ifp);

}  // namespace zav
