#include "net/inet/route.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "kernel/bytes.h"
#include "net/inet/address.h"
#include "net/inet/ip.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace zav {

i32 rip_ttl = 240;

namespace {

// What peers can teach us is bounded. It stays for minutes, so it also leaves half of the memory alone.
constexpr size_t LEARNING_LIMIT = 4096;

// A row for each prefix length. The default route is the only one in row 0.
std::array<std::array<List<route>, PC_HASH_CHAINS>, ROUTE_HOST_BITS + 1> route_table;
size_t route_count = 0;
u64 rows_in_use = 0;  // bit n: row n has a route

struct {
    u32 address = 0;
    route* path = nullptr;
} route_cache;

List<route>& bucket_for(u32 target, unsigned bits)
{
    return route_table[bits][pc_hash_pair(static_cast<u16>(target >> 16), static_cast<u16>(target))];
}

route* add_route(u32 target, unsigned bits)
{
    if (!proc_may_block() && (route_count >= LEARNING_LIMIT || mem_short(pc_memory_size() / 2)))
        return nullptr;
    HeapPtr<route> fresh = mem_new<route>();
    if (!fresh)
        return nullptr;
    route& path = bucket_for(target, bits).push_front(std::move(fresh));
    path.target = target;
    path.bits = bits;
    path.lifetime.func = [&path] { rip_route_expire(path); };
    ++route_count;
    rows_in_use |= u64{1} << bits;
    return &path;
}

void delete_route(route& path)
{
    const unsigned bits = path.bits;
    route_cache.path = nullptr;
    bucket_for(path.target, bits).erase(path);
    --route_count;
    if (std::ranges::all_of(route_table[bits], &List<route>::empty))
        rows_in_use &= ~(u64{1} << bits);
}

bool is_covered(const route& path)
{
    for (unsigned bits = 0; bits < path.bits; ++bits) {
        const route* shorter = route_find_exact(path.target, bits);
        if (shorter && shorter->ifp == path.ifp && shorter->gateway == path.gateway)
            return true;
    }
    return false;
}

iface* first_attached_iface()
{
    return if_list.find_if([](const iface& ifp) { return &ifp != if_loopback && &ifp != if_encap; });
}

// What route_set changes in a route; a lifetime of 0 is for ever.
struct route_setting {
    u32 gateway;
    i32 metric;
    iface* ifp;
    bool is_private;
    bool changed;
    i64 lifetime_ms;
};

route_setting setting_of(const route& path)
{
    return {path.gateway, path.metric, path.ifp, path.is_private, path.changed, timer_read(path.lifetime)};
}

void apply(route& path, const route_setting& setting)
{
    route_cache.path = nullptr;
    path.gateway = setting.gateway;
    path.metric = setting.metric;
    path.ifp = setting.ifp;
    path.is_private = setting.is_private;
    path.changed = setting.changed;
    timer_stop(path.lifetime);
    timer_start(path.lifetime, setting.lifetime_ms);
}

}  // namespace

route* route_set(u32 target, unsigned bits, u32 gateway, iface& ifp, i32 metric, i64 lifetime_secs, bool is_private)
{
    bits = std::min(bits, ROUTE_HOST_BITS);
    const bool tunnelled = &ifp == if_encap;
    if (bits == ROUTE_HOST_BITS && if_by_addr(target))
        return nullptr;
    if (tunnelled && (gateway == 0 || if_by_addr(gateway)))
        return nullptr;

    route* path = route_find_exact(target, bits);
    // A tunnel can only be seen to loop once it is in place; then the route that it replaced comes back.
    const std::optional<route_setting> replaced = path ? std::optional(setting_of(*path)) : std::nullopt;
    if (!path)
        path = add_route(target & route_mask(bits), bits);
    if (!path)
        return nullptr;
    apply(*path, {gateway, metric, &ifp, is_private, false, lifetime_secs * 1000});

    if (tunnelled && route_tunnel_loops(gateway)) {
        if (replaced)
            apply(*path, *replaced);
        else
            delete_route(*path);
        return nullptr;
    }
    return path;
}

bool route_remove(u32 target, unsigned bits)
{
    route* path = route_find_exact(target, bits);
    if (path)
        delete_route(*path);
    return path || bits == 0;
}

route* route_find_best(u32 address)
{
    if (route_cache.path && route_cache.address == address)
        return route_cache.path;
    for (u64 rows = rows_in_use; rows != 0; rows ^= std::bit_floor(rows)) {
        if (route* path = route_find_exact(address, static_cast<unsigned>(std::bit_width(rows) - 1))) {
            route_cache = {address, path};
            return path;
        }
    }
    return nullptr;
}

route* route_find_exact(u32 target, unsigned bits)
{
    bits = std::min(bits, ROUTE_HOST_BITS);
    target &= route_mask(bits);
    return bucket_for(target, bits).find_if([&](const route& path) { return path.target == target; });
}

Survivors<route> route_all(route_order order)
{
    Survivors<route> all;
    for (unsigned row = 0; row <= ROUTE_HOST_BITS; ++row) {
        for (const List<route>& bucket :
             route_table[order == route_order::shortest_first ? row : ROUTE_HOST_BITS - row]) {
            for (route& path : bucket)
                all.add(path);
        }
    }
    return all;
}

u16 route_mtu_to(u32 address)
{
    const route* path = route_find_best(address);
    return path ? route_outgoing(*path).mtu : 0;
}

u32 ip_source_for(u32 dest)
{
    if (if_by_addr(dest))
        return dest;
    const route* path = route_find_best(dest);
    const iface* ifp = path ? path->ifp : first_attached_iface();
    if (!ifp || ifp == if_loopback)
        return 0;
    if (ifp == if_encap)
        return ifp->address != 0 ? ifp->address : ip_host_addr;
    return ifp->forward ? ifp->forward->address : ifp->address;
}

bool route_tunnel_loops(u32 gateway)
{
    // A walk that outlasts the table has met some route twice.
    for (size_t steps = 0; steps <= route_count; ++steps) {
        const route* path = route_find_best(gateway);
        if (!path || &route_outgoing(*path) != if_encap)
            return false;
        if (path->gateway == 0)
            return true;  // an interface that forwards to the tunnel: the gateway is its own next hop
        gateway = path->gateway;
    }
    return true;
}

void route_merge(unsigned trace_level)
{
    for (const Handle<route>& path : route_all()) {
        if (!is_covered(*path))
            continue;
        if (trace_level > 1)
            pc_console_printf("merge %s %u\n", addr_to_text(path->target).c_str(), path->bits);
        delete_route(*path);
    }
}

void rip_route_expire(route& path)
{
    if (path.metric >= ROUTE_UNREACHABLE)
        return delete_route(path);

    const i64 lifetime_ms = path.lifetime.duration != 0 ? timer_duration(path.lifetime) : i64{rip_ttl} * 1000;
    path.metric = ROUTE_UNREACHABLE;
    path.changed = true;
    // Even with no lifetime to go by, the hold-down has to end.
    timer_start(path.lifetime, std::max<i64>(lifetime_ms * 2 / 3, 1));
    route_announce_changes();
}

void route_forget_iface(iface& ifp)
{
    for (const Handle<route>& path : route_all()) {
        if (path->ifp == &ifp)
            delete_route(*path);
    }
}

}  // namespace zav
