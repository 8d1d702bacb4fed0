#include "net/rip/input.h"

#include <algorithm>

#include "kernel/text.h"
#include "net/inet/route.h"
#include "net/rip/announce.h"
#include "net/rip/message.h"
#include "net/transport/udp/udp.h"
#include "platform/console.h"

namespace zav {

bool rip_merge = false;
u16 rip_trace = 0;
List<rip_refuse> rip_refuse_list;

namespace {

// A learned route outlives this many of our own announcements on its interface.
constexpr i64 INTERVALS_PER_LIFETIME = 4;

enum trace_level : u16 { TRACE_CHANGES = 1, TRACE_EVERYTHING = 2 };

Handle<ucb> rip_ucb;

// What a neighbour's entry means for us: a route through that neighbour.
struct offer {
    u32 target;
    unsigned bits;
    i32 metric;
    u32 gateway;
    iface& ifp;
};

void trace(trace_level level, const char* format, ...) ZAV_PRINTF(2);
void trace(trace_level level, const char* format, ...)
{
    if (rip_trace < level)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    pc_console_write(txt_vprintf(format, arguments));
    va_end(arguments);
}

bool is_refused(u32 address)
{
    return rip_refuse_list.find_if([&](const rip_refuse& refused) { return refused.address == address; });
}

// An entry carries no mask. It is taken to be the shortest run of whole bytes, but no less than the address's
// class has, that leaves none of the address out.
unsigned rip_natural_bits(u32 address)
{
    if (address == 0)
        return 0;
    constexpr unsigned CLASS_BITS[] = {8, 8, 16, 24};
    unsigned bits = CLASS_BITS[address >> 30];
    while ((address & route_mask(bits)) != address)
        bits += 8;
    return bits;
}

i64 lifetime_on(const iface& ifp)
{
    const rip_dest* dest = rip_dest_list.find_if([&](const rip_dest& d) { return d.ifp == &ifp; });
    return dest ? INTERVALS_PER_LIFETIME * dest->interval : rip_ttl;
}

void learn(const offer& offered)
{
    trace(TRACE_CHANGES, "route add [%s]/%u %s [%s] %d\n", addr_to_text(offered.target).c_str(), offered.bits,
          offered.ifp.name.c_str(), addr_to_text(offered.gateway).c_str(), offered.metric);
    route* path = route_set(offered.target, offered.bits, offered.gateway, offered.ifp, offered.metric,
                            lifetime_on(offered.ifp), false);
    if (path)
        path->changed = true;
}

// The gateway that a route goes through is believed, for better or worse.
void refresh(route& path, i32 metric)
{
    timer_start(path.lifetime);
    if (metric == path.metric)
        return;
    trace(TRACE_CHANGES, "metric change: %s %d -> %d\n", addr_to_text(path.target).c_str(), path.metric, metric);
    if (metric == ROUTE_UNREACHABLE)
        rip_route_expire(path);
    else
        path.metric = metric;
    path.changed = true;
}

void replace_if_better(route& path, const offer& offered)
{
    const std::string target = addr_to_text(path.target);
    if (offered.metric >= path.metric)
        return trace(TRACE_EVERYTHING, "metric not better: %s %d\n", target.c_str(), offered.metric);
    trace(TRACE_CHANGES, "metric better: %s %d\n", target.c_str(), offered.metric);
    trace(TRACE_CHANGES, "route drop [%s]/%u %s %s %d\n", target.c_str(), path.bits, path.ifp->name.c_str(),
          addr_to_text(path.gateway).c_str(), path.metric);
    // The new route takes the old one's record: there may be no room to learn another.
    path.uses = 0;
    learn(offered);
}

void consider(const offer& offered)
{
    route* path = route_find_exact(offered.target, offered.bits);
    if (!path) {
        if (offered.metric < ROUTE_UNREACHABLE)
            learn(offered);
        return;
    }
    if (path->is_private)
        return;
    if (path->metric >= ROUTE_UNREACHABLE)
        trace(TRACE_CHANGES, "ignored (hold-down): %s %d\n", addr_to_text(path->target).c_str(), offered.metric);
    else if (path->gateway == offered.gateway && path->ifp == &offered.ifp)
        refresh(*path, offered.metric);
    else
        replace_if_better(*path, offered);
}

void RIP_rx(iface& from, u32 gateway, const rip_entry& entry)
{
    if (entry.family != RIP_FAMILY_IP) {
        ++rip_stats.not_ip;
        return trace(TRACE_EVERYTHING, "RIP_rx: Not an IP RIP packet !\n");
    }
    const unsigned bits = rip_natural_bits(entry.address);
    if (bits == ROUTE_HOST_BITS && if_by_addr(entry.address))
        return trace(TRACE_EVERYTHING, "route to self: %s %u\n", addr_to_text(entry.address).c_str(), entry.metric);
    const i32 metric = static_cast<i32>(std::min<u32>(entry.metric, ROUTE_UNREACHABLE - 1) + 1);
    consider({entry.address, bits, metric, gateway, from});
}

// Whoever speaks on an interface can be reached through it, even if the way to it was held down.
void note_neighbour(iface& from, u32 sender)
{
    route* own = route_find_exact(sender, ROUTE_HOST_BITS);
    if (own && (own->metric < ROUTE_UNREACHABLE || own->is_private))
        return timer_start(own->lifetime);
    if (own)
        return learn({sender, ROUTE_HOST_BITS, 1, sender, from});
    if (const route* best = route_find_best(sender); !best || best->ifp != &from)
        RIP_rx(from, sender, {.address = sender});
}

void response_in(iface& from, u32 sender, Packet entries)
{
    ++rip_stats.responses;
    trace(TRACE_EVERYTHING, "RIPCMD_RESPONSE from %s \n", addr_to_text(sender).c_str());
    while (const std::optional<rip_entry> entry = rip_entry_read(entries))
        RIP_rx(from, sender, *entry);
    note_neighbour(from, sender);
    if (rip_merge)
        route_merge(rip_trace);
    rip_send_triggered();
}

// Another router gets what it would be sent anyway. Anyone else is looking on, and is shown everything.
void request_in(ipsock sender)
{
    ++rip_stats.requests;
    trace(TRACE_EVERYTHING, "RIPCMD_REQUEST\n");
    rip_send_table(sender, sender.port == RIP_PORT, rip_scope::every_route);
}

void rip_packet_in(iface* from, ucb& endpoint)
{
    std::optional<udp_received> received = udp_datagram_recv(endpoint);
    if (!received || !from)
        return;
    ++rip_stats.rcvd;
    const ipsock sender = received->sender;
    if (is_refused(sender.address)) {
        ++rip_stats.refused;
        return trace(TRACE_EVERYTHING, "RIP refused from %s\n", addr_to_text(sender.address).c_str());
    }
    const std::optional<rip_hdr> header = rip_hdr_read(received->data);
    if (!header || header->version != RIP_VERSION) {
        ++rip_stats.bad_version;
        return;
    }

    if (header->command == RIP_REQUEST)
        return request_in(sender);
    if (header->command == RIP_RESPONSE && sender.port != RIP_PORT)
        return trace(TRACE_EVERYTHING, "RIP response from port %u ignored\n", sender.port);
    if (header->command == RIP_RESPONSE)
        return response_in(*from, sender.address, std::move(received->data));
    ++rip_stats.unknown;
    trace(TRACE_EVERYTHING, "RIPCMD: Unknown Type\n");
}

}  // namespace

void rip_refuse_add(u32 address)
{
    HeapPtr<rip_refuse> fresh = mem_new_wait<rip_refuse>();
    fresh->address = address;
    if (!is_refused(address))
        rip_refuse_list.push_front(std::move(fresh));
}

void rip_refuse_remove(u32 address)
{
    rip_refuse_list.erase_if([&](const rip_refuse& refused) { return refused.address == address; });
}

bool rip_open()
{
    if (!rip_ucb)
        rip_ucb = udp_ucb_open({.port = RIP_PORT}, rip_packet_in);
    return rip_ucb != nullptr;
}

void rip_close()
{
    if (rip_ucb)
        udp_ucb_close(*rip_ucb);
}

}  // namespace zav
