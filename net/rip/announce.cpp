#include "net/rip/announce.h"

#include <algorithm>

#include "net/inet/route.h"
#include "net/rip/message.h"
#include "net/transport/udp/udp.h"

namespace zav {

rip_counters rip_stats;
List<rip_dest> rip_dest_list;

namespace {

constexpr size_t MOST_ENTRIES = 25;

size_t entries_per_message(size_t mtu)
{
    constexpr size_t OVERHEAD = IP_HDR_SIZE + RIP_HDR_SIZE;
    return mtu < OVERHEAD ? 0 : std::min((mtu - OVERHEAD) / RIP_ENTRY_SIZE, MOST_ENTRIES);
}

bool send_message(u16 local_port, ipsock to, u8 command, std::span<const rip_entry> entries)
{
    Packet message = rip_message_encode(command, entries);
    if (!message)
        return false;
    udp_datagram_send({.port = local_port}, to, std::move(message));
    ++rip_stats.sent;
    return true;
}

// Routes through `horizon` are left out of the whole table, and poisoned in a triggered update.
std::vector<rip_entry> entries_to_announce(const iface* horizon, rip_scope scope)
{
    std::vector<rip_entry> entries;
    for (const Handle<route>& path : route_all(route_order::shortest_first)) {
        const bool behind_horizon = path->ifp == horizon;
        if (path->is_private || (scope == rip_scope::changed_routes ? !path->changed : behind_horizon))
            continue;
        // On the wire a metric is 1 to 16 (RFC 1058); our own networks have 0.
        const i32 metric = behind_horizon ? ROUTE_UNREACHABLE : std::clamp(path->metric, 1, ROUTE_UNREACHABLE);
        entries.push_back({.address = path->target, .metric = static_cast<u32>(metric)});
    }
    return entries;
}

void rip_dest_timer(rip_dest& dest)
{
    timer_start(dest.next);
    rip_send_table({dest.address, RIP_PORT}, dest.split, rip_scope::every_route);
}

}  // namespace

bool rip_dest_add(u32 address, u32 interval, bool split)
{
    HeapPtr<rip_dest> fresh = mem_new_wait<rip_dest>();
    if (rip_dest_list.find_if([&](const rip_dest& dest) { return dest.address == address; }))
        return true;
    const route* path = route_find_best(address);
    if (!path)
        return false;

    rip_dest& dest = rip_dest_list.push_front(std::move(fresh));
    dest.address = address;
    dest.interval = interval;
    dest.split = split;
    dest.ifp = path->ifp;
    dest.next.func = [&dest] { rip_dest_timer(dest); };
    timer_start(dest.next, i64{interval} * 1000);
    return true;
}

void rip_dest_remove(u32 address)
{
    rip_dest_list.erase_if([&](const rip_dest& dest) { return dest.address == address; });
}

void rip_send_table(ipsock to, bool split, rip_scope scope)
{
    const size_t most = entries_per_message(route_mtu_to(to.address));
    if (most == 0)
        return;
    const std::vector<rip_entry> entries =
        entries_to_announce(split ? route_find_best(to.address)->ifp : nullptr, scope);
    for (size_t at = 0; at < entries.size(); at += most) {
        if (!send_message(RIP_PORT, to, RIP_RESPONSE,
                          std::span(entries).subspan(at, std::min(most, entries.size() - at))))
            return;
    }
}

void rip_send_triggered()
{
    for (const rip_dest& dest : rip_dest_list)
        rip_send_table({dest.address, RIP_PORT}, dest.split, rip_scope::changed_routes);
    for (const Handle<route>& path : route_all())
        path->changed = false;
}

bool rip_send_request(u32 gateway, u16 local_port)
{
    constexpr rip_entry WHOLE_TABLE[] = {{.family = 0, .metric = ROUTE_UNREACHABLE}};
    return gateway == 0 || send_message(local_port, {gateway, RIP_PORT}, RIP_REQUEST, WHOLE_TABLE);
}

void rip_forget_iface(iface& ifp)
{
    rip_dest_list.erase_if([&](const rip_dest& dest) { return dest.ifp == &ifp; });
}

}  // namespace zav
