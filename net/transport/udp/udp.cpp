#include "net/transport/udp/udp.h"

#include "kernel/bytes.h"
#include "kernel/text.h"
#include "net/inet/icmp.h"
#include "net/inet/route.h"

namespace zav {

List<ucb> udp_list;

std::array<mib_slot, udpOutDatagrams + 1> udp_mib = {
    {{}, {"udpInDatagrams"}, {"udpNoPorts"}, {"udpInErrors"}, {"udpOutDatagrams"}}};

namespace {

constexpr size_t DATA_MAX = IP_LENGTH_MAX - IP_HDR_SIZE - UDP_HDR_SIZE;
constexpr size_t QUEUE_MAX = 64;
// A queued datagram begins with its sender's address and port.
constexpr size_t SENDER_SIZE = 6;

bool intact(const ip_hdr& ip, const Packet& datagram)
{
    return udp_checksum_peek(datagram) == 0 || ip_checksum_chain(ip_pseudo_of(ip), datagram) == 0;
}

bool has_room(const ucb& endpoint)
{
    return endpoint.rcvq.empty() || (buf_queue_len(endpoint.rcvq) < QUEUE_MAX && mem_plenty());
}

void deliver(ucb& endpoint, iface* from, ipsock sender, Packet datagram)
{
    if (!has_room(endpoint)) {
        ++udp_mib[udpInErrors].value;
        return;
    }
    buf_skip(datagram, UDP_HDR_SIZE);
    const MutableBytes prefix = buf_prepend(datagram, SENDER_SIZE);
    pc_put_be32(prefix, 0, sender.address);
    pc_put_be16(prefix, 4, sender.port);
    buf_queue_add(endpoint.rcvq, std::move(datagram));
    ++udp_mib[udpInDatagrams].value;
    if (endpoint.r_upcall)
        endpoint.r_upcall(from, endpoint);
}

}  // namespace

ucb* udp_ucb_find(ipsock local)
{
    ucb* found = udp_list.find_if([local](const ucb& endpoint) {
        return endpoint.local.port == local.port &&
               (endpoint.local.address == local.address || endpoint.local.address == 0);
    });
    if (found)
        udp_list.move_to_front(*found);
    return found;
}

ucb* udp_ucb_open(ipsock local, udp_upcall r_upcall)
{
    // The wait comes first, so that what the search finds still holds.
    HeapPtr<ucb> endpoint = mem_new_wait<ucb>();
    if (udp_ucb_find(local))
        return nullptr;
    endpoint->local = local;
    endpoint->r_upcall = r_upcall;
    return &udp_list.push_front(std::move(endpoint));
}

void udp_ucb_close(ucb& endpoint)
{
    udp_list.erase(endpoint);
}

bool udp_datagram_send(ipsock local, ipsock remote, Packet data, u8 ttl)
{
    if (buf_packet_len(data) > DATA_MAX)
        return false;
    const u32 source = local.address ? local.address : ip_source_for(remote.address);
    udp_header_put(local.port, remote.port, data, source, remote.address);
    ++udp_mib[udpOutDatagrams].value;
    return ip_originate({.source = source, .dest = remote.address, .protocol = IP_PROTO_UDP, .ttl = ttl},
                        std::move(data));
}

std::optional<udp_received> udp_datagram_recv(ucb& endpoint)
{
    Packet data = buf_queue_take(endpoint.rcvq);
    const auto prefix = buf_pull_array<SENDER_SIZE>(data);
    if (!prefix)
        return std::nullopt;
    return udp_received{{pc_get_be32(*prefix, 0), pc_get_be16(*prefix, 4)}, std::move(data)};
}

void udp_datagram_arrival(iface* from, const ip_hdr& ip, Packet data, bool broadcast)
{
    if (!data)
        return;
    const std::optional<udp_hdr> udp = udp_header_peek(data);
    if (!udp || !intact(ip, data)) {
        ++udp_mib[udpInErrors].value;
        return;
    }
    if (ucb* endpoint = udp_ucb_find({broadcast && from ? from->address : ip.dest, udp->dest_port}))
        return deliver(*endpoint, from, {ip.source, udp->source_port}, std::move(data));

    ++udp_mib[udpNoPorts].value;
    if (!broadcast)
        icmp_report(ip, data, {ICMP_UNREACHABLE, ICMP_UNREACH_PORT});
}

std::string udp_status_line(const ucb& endpoint)
{
    return txt_printf("%8x%6zu  %s\n", endpoint.id(), buf_queue_len(endpoint.rcvq),
                      addr_endpoint_text(endpoint.local).c_str());
}

void udp_mem_squeeze(mem_pressure)
{
    for (ucb& endpoint : udp_list)
        buf_queue_compact(endpoint.rcvq);
}

}  // namespace zav
