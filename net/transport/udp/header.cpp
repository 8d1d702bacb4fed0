#include "net/transport/udp/header.h"

#include "kernel/bytes.h"

namespace zav {
namespace {

constexpr size_t CHECKSUM_AT = 6;
// Zero says that there is no checksum, so a sum that comes to zero is sent in its other form.
constexpr u16 NEGATIVE_ZERO = 0xFFFF;

}  // namespace

std::optional<udp_hdr> udp_header_peek(const Packet& datagram)
{
    std::array<u8, UDP_HDR_SIZE> bytes;
    if (buf_peek(datagram, bytes) < bytes.size())
        return std::nullopt;
    return udp_hdr{pc_get_be16(bytes, 0), pc_get_be16(bytes, 2), pc_get_be16(bytes, 4),
                   pc_get_be16(bytes, CHECKSUM_AT)};
}

std::optional<udp_hdr> udp_header_get(Packet& datagram)
{
    const std::optional<udp_hdr> udp = udp_header_peek(datagram);
    buf_skip(datagram, UDP_HDR_SIZE);
    return udp;
}

void udp_header_put(u16 source_port, u16 dest_port, Packet& data, u32 source, u32 dest)
{
    const MutableBytes bytes = buf_prepend(data, UDP_HDR_SIZE);
    const auto length = static_cast<u16>(buf_packet_len(data));
    pc_put_be16(bytes, 0, source_port);
    pc_put_be16(bytes, 2, dest_port);
    pc_put_be16(bytes, 4, length);
    pc_put_be16(bytes, CHECKSUM_AT, 0);
    const u16 checksum = ip_checksum_chain({source, dest, IP_PROTO_UDP, length}, data);
    pc_put_be16(bytes, CHECKSUM_AT, checksum ? checksum : NEGATIVE_ZERO);
}

u16 udp_checksum_peek(const Packet& datagram)
{
    return udp_header_peek(datagram).value_or(udp_hdr{}).checksum;
}

}  // namespace zav
