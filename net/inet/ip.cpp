#include "net/inet/ip.h"

#include "net/if/input.h"
#include "net/inet/icmp.h"
#include "net/inet/reassembly.h"
#include "net/inet/route.h"

namespace zav {

std::array<mib_slot, ipFragCreates + 1> ip_mib = {{
    {},
    {"ipForwarding", 1},
    {"ipDefaultTTL", 255},
    {"ipInReceives"},
    {"ipInHdrErrors"},
    {"ipInAddrErrors"},
    {"ipForwDatagrams"},
    {"ipInUnknownProtos"},
    {"ipInDiscards"},
    {"ipInDelivers"},
    {"ipOutRequests"},
    {"ipOutDiscards"},
    {"ipOutNoRoutes"},
    {"ipReasmTimeout", 30},
    {"ipReasmReqds"},
    {"ipReasmOKs"},
    {"ipReasmFails"},
    {"ipFragOKs"},
    {"ipFragFails"},
    {"ipFragCreates"},
}};

u32 ip_host_addr = 0;

namespace {

// A raw listener that does not read may hold this many datagrams, and none of the last of the memory.
constexpr size_t RAW_QUEUE_LIMIT = 64;

u16 ip_id_counter = 0;
List<ip_raw_listener> ip_raw_list;

constexpr u32 IP_CLASS_D = 0xE0000000;  // and everything above it

// Either the address that was set, or the last of the interface's network.
bool is_broadcast_of(const iface& ifp, u32 address)
{
    if (ifp.broadcast != 0 && address == ifp.broadcast)
        return true;
    // A network of one or two hosts has no broadcast address (RFC 3021).
    const unsigned bits = if_mask_bits(ifp.netmask);
    return bits > 0 && bits < ROUTE_HOST_BITS - 1 && ifp.netmask == route_mask(bits) &&
           address == (ifp.address | ~ifp.netmask);
}

bool has_room(const ip_raw_listener& listener)
{
    return listener.queue.empty() || (buf_queue_len(listener.queue) < RAW_QUEUE_LIMIT && mem_plenty());
}

void copy_to_listener(ip_raw_listener& listener, const ip_hdr& ip, const Packet& data)
{
    if (!has_room(listener))
        return;
    Packet copy = buf_dup_ref(data);
    if (buf_packet_len(copy) != buf_packet_len(data))
        return;
    ip_hdr_encode(ip, copy, true);
    buf_queue_add(listener.queue, std::move(copy));
    if (listener.upcall)
        listener.upcall(listener);
}

// False if nobody listens for the protocol.
bool copy_to_listeners(const ip_hdr& ip, const Packet& data)
{
    const auto wants_it = [&](const ip_raw_listener& listener) { return listener.protocol == ip.protocol; };
    if (!ip_raw_list.find_if(wants_it))
        return false;
    for (const Handle<ip_raw_listener>& listener : ip_raw_list.surviving()) {
        if (wants_it(*listener))
            copy_to_listener(*listener, ip, data);
    }
    return true;
}

}  // namespace

bool ip_is_broadcast(u32 address)
{
    if (address >= IP_CLASS_D)
        return true;
    return if_list.find_if([&](const iface& ifp) { return is_broadcast_of(ifp, address); }) != nullptr;
}

bool ip_names_one_host(u32 address)
{
    return address != 0 && !ip_is_broadcast(address);
}

bool ip_originate(const ip_envelope& envelope, Packet data)
{
    ++ip_mib[ipOutRequests].value;
    const size_t length = IP_HDR_SIZE + buf_packet_len(data);
    if (length > IP_LENGTH_MAX)
        return false;

    const ip_hdr ip = {
        .source = envelope.source != 0 ? envelope.source : ip_source_for(envelope.dest),
        .dest = envelope.dest,
        .length = static_cast<u16>(length),
        .id = ip_id_counter++,
        .tos = envelope.tos,
        .ttl = envelope.ttl != 0 ? envelope.ttl : static_cast<u8>(ip_mib[ipDefaultTTL].value),
        .protocol = envelope.protocol,
    };
    ip_hdr_encode(ip, data);

    iface* from = if_by_addr(ip.dest) ? if_loopback : nullptr;
    if (from) {
        ++from->ip_sent;
        if_count_sent(*from);
    }
    netin_post(from, link_type::ip, std::move(data));
    return true;
}

void ip_deliver_local(iface* from, ip_hdr& ip, Packet data, bool broadcast)
{
    if (!ip_frag_collect(ip, data))
        return;
    ++ip_mib[ipInDelivers].value;

    const Handle<iface> arrived_on = from;
    const bool listened_for = copy_to_listeners(ip, data);
    for (const ip_proto_entry& row : ip_proto_table) {
        if (row.protocol == ip.protocol)
            return row.input(arrived_on, ip, std::move(data), broadcast);
    }
    if (listened_for)
        return;
    ++ip_mib[ipInUnknownProtos].value;
    if (!broadcast)
        icmp_report(ip, data, {ICMP_UNREACHABLE, ICMP_UNREACH_PROTOCOL});
}

ip_raw_listener& ip_raw_open(u8 protocol, void (*upcall)(ip_raw_listener&))
{
    ip_raw_listener& listener = ip_raw_list.push_front(mem_new_wait<ip_raw_listener>());
    listener.protocol = protocol;
    listener.upcall = upcall;
    return listener;
}

void ip_raw_close(ip_raw_listener& listener)
{
    ip_raw_list.erase(listener);
}

void ip_memory_pressure(mem_pressure level)
{
    ip_reasm_squeeze(level);
    for (ip_raw_listener& listener : ip_raw_list)
        buf_queue_compact(listener.queue);
}

}  // namespace zav
