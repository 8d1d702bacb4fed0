#include "net/inet/forward.h"

#include <algorithm>

#include "net/if/input.h"
#include "net/if/trace.h"
#include "net/inet/access.h"
#include "net/inet/icmp.h"
#include "net/inet/ip.h"
#include "net/inet/options.h"
#include "net/inet/route.h"

namespace zav {
namespace {

// Leaves exactly the datagram's data in the packet, without any padding that the link has added.
std::optional<ip_hdr> take_checked_header(Packet& datagram)
{
    const size_t received = buf_packet_len(datagram);
    if (ip_checksum_chain(datagram, ip_hdr_claimed_size(datagram)) != 0)
        return std::nullopt;
    const std::optional<ip_hdr> ip = ip_hdr_decode(datagram);
    if (!ip || ip->version != IP_VERSION || ip->length < ip_hdr_size(*ip) || ip->length > received)
        return std::nullopt;
    if (ip->length < received)
        buf_trim(datagram, ip->length - ip_hdr_size(*ip));
    return ip;
}

// Mends the checksum in passing (RFC 1624).
void lower_ttl(ip_hdr& ip)
{
    --ip.ttl;
    const u32 sum = ip.checksum + u32{0x100};
    ip.checksum = static_cast<u16>(sum + (sum >= 0xFFFF));
}

void refuse(const ip_hdr& ip, const Packet& data, ip_counter counter, const icmp_msg_hdr& error)
{
    icmp_report(ip, data, error);
    ++ip_mib[counter].value;
}

void refuse_route(const ip_hdr& ip, const Packet& data, u8 code)
{
    refuse(ip, data, ipOutNoRoutes, {ICMP_UNREACHABLE, code});
}

bool transmit(iface& out, u32 next_hop, const ip_hdr& ip, Packet data, bool keep_checksum)
{
    if (!out.send)
        return false;
    ip_hdr_encode(ip, data, keep_checksum);
    ++out.ip_sent;
    return out.send(out, std::move(data), next_hop, ip.tos);
}

// A send may yield, so the interface may go between two fragments.
bool transmit_fragments(const Handle<iface>& out, u32 next_hop, const ip_hdr& ip, const Packet& data)
{
    const size_t length = buf_packet_len(data);
    if (out->mtu < ip_hdr_size(ip) + IP_FRAGMENT_UNIT || ip.offset + length > IP_LENGTH_MAX)
        return false;
    const size_t most = (out->mtu - ip_hdr_size(ip)) / IP_FRAGMENT_UNIT * IP_FRAGMENT_UNIT;

    for (size_t at = 0; at < length; at += most) {
        const size_t size = std::min(most, length - at);
        Packet piece = buf_dup_ref(data, at, size);
        if (!piece || !out)
            return false;
        ip_hdr fragment = ip;
        fragment.offset = static_cast<u16>(ip.offset + at);
        fragment.length = static_cast<u16>(ip_hdr_size(ip) + size);
        fragment.mf = ip.mf || at + size < length;
        ++ip_mib[ipFragCreates].value;
        if (!transmit(*out, next_hop, fragment, std::move(piece), false))
            return false;
    }
    return true;
}

// Our own datagrams leave with the time to live that they were given.
void forward(ip_hdr& ip, Packet data, const ip_option_outcome& options, bool received)
{
    if (received) {
        if (ip.ttl <= 1)
            return refuse(ip, data, ipInHdrErrors, {ICMP_TIME_EXCEEDED, ICMP_EXCEEDED_TTL});
        lower_ttl(ip);
    }

    route* path = route_find_best(ip.dest);
    if (!path)
        return refuse_route(ip, data, ICMP_UNREACH_HOST);
    ++path->uses;
    iface& out = route_outgoing(*path);
    if (!ip_access_check(out, ip, data))
        return refuse_route(ip, data, ICMP_UNREACH_HOST);
    const u32 next_hop = path->gateway != 0 ? path->gateway : ip.dest;
    if (options.strict && next_hop != ip.dest)
        return refuse_route(ip, data, ICMP_UNREACH_SOURCE_ROUTE);

    if (ip.length <= out.mtu)
        transmit(out, next_hop, ip, std::move(data), !options.rewritten);
    else if (ip.df)
        refuse(ip, data, ipFragFails, {.type = ICMP_UNREACHABLE, .code = ICMP_UNREACH_FRAGMENT, .mtu = out.mtu});
    else
        ++ip_mib[transmit_fragments(&out, next_hop, ip, data) ? ipFragOKs : ipFragFails].value;
}

}  // namespace

void ip_handle_datagram(iface* from, Packet datagram, bool broadcast)
{
    if (from) {
        ++ip_mib[ipInReceives].value;
        ++from->ip_received;
    }
    std::optional<ip_hdr> ip = take_checked_header(datagram);
    if (!ip) {
        ++ip_mib[ipInHdrErrors].value;
        return;
    }
    if (!broadcast && mem_short())
        icmp_report(*ip, datagram, {ICMP_QUENCH});

    const ip_option_outcome options = ip->optlen != 0 ? ip_options_apply(*ip) : ip_option_outcome();
    if (options.problem && !broadcast)
        icmp_report(*ip, datagram, {.type = ICMP_PARAM_PROBLEM, .pointer = *options.problem});
    if (options.drop)
        return;

    if (broadcast || if_by_addr(ip->dest))
        return ip_deliver_local(from, *ip, std::move(datagram), broadcast);
    if (from) {
        // Whatever came for a broadcast address in a frame of its own is a broadcast too.
        if (ip_is_broadcast(ip->dest))
            return ip_deliver_local(from, *ip, std::move(datagram), true);
        ++ip_mib[ipForwDatagrams].value;
    }
    forward(*ip, std::move(datagram), options, from != nullptr);
}

void ip_link_input(iface* from, Packet datagram)
{
    ip_handle_datagram(from, std::move(datagram), false);
}

bool ip_tunnel_send(iface& out, Packet datagram, u32 gateway, u8)
{
    trace_dump(&out, TRACE_SENT, link_type::ip, datagram);
    if_count_sent(out);
    // A loop was refused when the route was added, but dropping another route can make one.
    if (gateway == 0 || route_tunnel_loops(gateway)) {
        icmp_report_datagram(std::move(datagram), {ICMP_UNREACHABLE, ICMP_UNREACH_HOST});
        ++ip_mib[ipOutNoRoutes].value;
        return false;
    }
    return ip_originate({.dest = gateway, .protocol = IP_PROTO_IP}, std::move(datagram));
}

void ip_tunnel_receive(iface*, const ip_hdr&, Packet data, bool)
{
    netin_post(if_encap, link_type::ip, std::move(data));
}

}  // namespace zav
