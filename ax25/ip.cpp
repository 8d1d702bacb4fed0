/*
 * Carries IP datagrams and ARP packets over AX.25 interfaces. On the way out, ax25_ip_send turns
 * the gateway into a station address, then goes_over_link chooses between a single UI frame and a
 * connected link. On the way in, netin_ax25_ip may first learn a host route and an ARP entry from
 * the datagram, then passes it to the IP layer.
 */
#include "ax25/ip.h"

#include "ax25/link.h"
#include "ax25/route.h"
#include "ax25/settings.h"
#include "net/inet/arp.h"
#include "net/inet/forward.h"
#include "net/inet/route.h"

namespace zav {

namespace {

// The worst metric that still leads somewhere, so that any route that RIP brings is preferred.
constexpr i32 AUTOROUTE_METRIC = ROUTE_UNREACHABLE - 1;
constexpr i64 AUTOROUTE_LIFETIME_SECS = 900;

bool goes_over_link(const iface& out, const ax25_addr& neighbour, u8 tos)
{
    // The order of the tests decides: a datagram that asks for both low delay and reliability goes
    // in a UI frame. So does a broadcast, as a link has only one peer.
    if ((tos & IP_TOS_DELAY) || ax25_addr_same(neighbour, AX25_QST))
        return false;
    if (tos & IP_TOS_RELIABILITY)
        return true;
    const ax25_route* path = ax25_route_find(neighbour);
    if (!path || path->mode == ax25_ip_mode::interface)
        return out.connected_mode;
    return path->mode == ax25_ip_mode::virtual_circuit;
}

bool send_over_link(iface& out, const ax25_addr& neighbour, Packet datagram)
{
    const ax25_addr own = ax25_if_call(out);
    axcb* link = ax25_cb_find(own, neighbour);
    // A link that is still being set up will do, for its queue holds the datagram until the peer
    // answers. ax25_link_open frees a disconnected one and makes another.
    if (!link || link->state == lapb_state::disconnected)
        link = ax25_link_open(&out, own, neighbour, ax25_open_mode::active, ax25_default_upcalls, nullptr);
    return link && ax25_link_send_packet(*link, std::move(datagram), AX25_PID_IP);
}

std::optional<u32> checked_source(Packet datagram)
{
    // Summed with its own checksum field, an intact header gives 0. A damaged one must not teach
    // us a route.
    if (ip_checksum_chain(datagram, ip_hdr_claimed_size(datagram)) != 0)
        return std::nullopt;
    const std::optional<ip_hdr> ip = ip_hdr_decode(datagram);
    return ip ? std::optional(ip->source) : std::nullopt;
}

// False if the host is reached through another interface or a gateway.
bool learn_host_route(iface& from, u32 host)
{
    const route* known = route_find_best(host);
    // A default route has 0 bits and says nothing about this host, so it does not stand in the way
    // of learning.
    const bool specific = known && known->bits > 0;
    if (specific && known->ifp != &from)
        return false;
    // A learned route is set again by each datagram, which renews its lifetime. One without a
    // running timer, or with a better metric, is left as it is.
    if (!specific || (timer_running(known->lifetime) && known->metric >= AUTOROUTE_METRIC))
        known = route_set(host, ROUTE_HOST_BITS, 0, from, AUTOROUTE_METRIC, AUTOROUTE_LIFETIME_SECS, true);
    return known && known->gateway == 0;
}

void ax25_autoroute_learn(iface& from, const ax25_addr& station, Packet datagram)
{
    const std::optional<u32> host = checked_source(std::move(datagram));
    if (!host)
        return;
    ++arp_stats.received;
    if (ax25_is_multicast(station)) {
        ++arp_stats.bogus;
        return;
    }
    if (!learn_host_route(from, *host))
        return;
    if (const arp_entry* entry = arp_entry_find(ARP_HW_AX25, *host); !entry || !arp_entry_permanent(*entry))
        arp_entry_set(*host, ARP_HW_AX25, station.bytes, false);
}

}  // namespace

bool ax25_ip_send(iface& out, Packet datagram, u32 gateway, u8 tos)
{
    const Bytes resolved =
        gateway == out.broadcast ? Bytes(AX25_QST.bytes) : arp_resolve_or_queue(out, ARP_HW_AX25, gateway, datagram);
    // Without an address yet, the datagram is left to ARP, which counts as success here.
    if (resolved.empty())
        return true;
    const ax25_addr neighbour = ax25_addr_from(resolved);
    if (goes_over_link(out, neighbour, tos))
        return send_over_link(out, neighbour, std::move(datagram));
    return ax25_ui_out(out, neighbour.bytes, out.hwaddr, AX25_PID_IP, std::move(datagram));
}

void netin_ax25_ip(const ax25_origin& origin, Packet datagram)
{
    // Learning comes first, so that an answer to this datagram can already use the route. It
    // consumes its packet, hence the duplicate, and the interface is tested again afterwards.
    const Handle<iface> from = &origin.from;
    if (ax25_settings.autoroute)
        ax25_autoroute_learn(*from, origin.source, buf_dup_ref(datagram));
    if (from)
        ip_handle_datagram(from, std::move(datagram), origin.multicast);
}

void netin_ax25_arp(const ax25_origin& origin, Packet packet)
{
    arp_packet_in(origin.from, std::move(packet));
}

}  // namespace zav
