#include "net/inet/arp_packet.h"

#include <algorithm>

#include "kernel/bytes.h"

namespace zav {
namespace {

// The fields in front of the addresses. Sender and target follow, each a hardware address and an IP address.
constexpr size_t FIXED_SIZE = 8;

bool pull_party(Packet& packet, size_t hwlen, link_addr& hwaddr, u32& ip)
{
    hwaddr.resize(hwlen);
    buf_pull(packet, hwaddr);
    const std::optional<u32> address = buf_pull_be32(packet);
    ip = address.value_or(0);
    return address.has_value();
}

void put_party(MutableBytes wire, const link_addr& hwaddr, u32 ip)
{
    std::ranges::copy(hwaddr, wire.begin());
    pc_put_be32(wire, hwaddr.size(), ip);
}

}  // namespace

std::optional<arp_msg> arp_packet_decode(Packet& packet)
{
    const auto fixed = buf_pull_array<FIXED_SIZE>(packet);
    if (!fixed)
        return std::nullopt;
    const u8 hwlen = (*fixed)[4];
    arp_msg msg = {
        .hardware = pc_get_be16(*fixed, 0),
        .protocol = pc_get_be16(*fixed, 2),
        .prolen = (*fixed)[5],
        .opcode = pc_get_be16(*fixed, 6),
    };
    if (!pull_party(packet, hwlen, msg.sender_hw, msg.sender_ip) ||
        !pull_party(packet, hwlen, msg.target_hw, msg.target_ip))
        return std::nullopt;
    return msg;
}

Packet arp_packet_encode(const arp_msg& msg)
{
    const size_t party_size = msg.sender_hw.size() + ARP_IP_SIZE;
    Packet packet = buf_alloc(FIXED_SIZE + 2 * party_size, BUF_HEADROOM);
    if (!packet)
        return packet;
    const MutableBytes wire = packet.front();
    pc_put_be16(wire, 0, msg.hardware);
    pc_put_be16(wire, 2, msg.protocol);
    wire[4] = static_cast<u8>(msg.sender_hw.size());
    wire[5] = msg.prolen;
    pc_put_be16(wire, 6, msg.opcode);
    put_party(wire.subspan(FIXED_SIZE), msg.sender_hw, msg.sender_ip);
    put_party(wire.subspan(FIXED_SIZE + party_size), msg.target_hw, msg.target_ip);
    return packet;
}

}  // namespace zav
