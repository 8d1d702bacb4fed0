#include "net/inet/header.h"

#include <algorithm>

#include "kernel/bytes.h"

namespace zav {
namespace {

enum : u16 {
    FLAG_CONGESTION = 0x8000,
    FLAG_DONT_FRAGMENT = 0x4000,
    FLAG_MORE_FRAGMENTS = 0x2000,
    OFFSET_MASK = 0x1FFF,
};

constexpr size_t WORD_SIZE = 4;
constexpr size_t CHECKSUM_AT = 10;

size_t size_from_first_byte(u8 first)
{
    return (first & 0x0F) * WORD_SIZE;
}

u16 flags_and_offset(const ip_hdr& ip)
{
    return static_cast<u16>(ip.offset / IP_FRAGMENT_UNIT | (ip.congest ? FLAG_CONGESTION : 0) |
                            (ip.df ? FLAG_DONT_FRAGMENT : 0) | (ip.mf ? FLAG_MORE_FRAGMENTS : 0));
}

u16 checksum_from(u64 sum, const Packet& packet, size_t count)
{
    bool odd = false;
    for (Bytes piece : packet) {
        if (count == 0)
            break;
        piece = piece.first(std::min(piece.size(), count));
        // A piece that begins in the middle of a word has its halves the other way round.
        sum += u64{pc_ones_sum(piece)} << (odd ? 8 : 0);
        odd ^= piece.size() % 2 != 0;
        count -= piece.size();
    }
    return static_cast<u16>(~pc_ones_fold(sum));
}

}  // namespace

size_t ip_hdr_claimed_size(const Packet& datagram)
{
    std::array<u8, 1> first{};
    buf_peek(datagram, first);
    return size_from_first_byte(first[0]);
}

std::optional<ip_hdr> ip_hdr_decode(Packet& datagram)
{
    std::array<u8, IP_HDR_SIZE> wire;
    if (buf_pull(datagram, wire) < wire.size() || size_from_first_byte(wire[0]) < IP_HDR_SIZE)
        return std::nullopt;

    const u16 flags = pc_get_be16(wire, 6);
    ip_hdr ip = {
        .source = pc_get_be32(wire, 12),
        .dest = pc_get_be32(wire, 16),
        .length = pc_get_be16(wire, 2),
        .id = pc_get_be16(wire, 4),
        .offset = static_cast<u16>((flags & OFFSET_MASK) * IP_FRAGMENT_UNIT),
        .checksum = pc_get_be16(wire, CHECKSUM_AT),
        .congest = (flags & FLAG_CONGESTION) != 0,
        .df = (flags & FLAG_DONT_FRAGMENT) != 0,
        .mf = (flags & FLAG_MORE_FRAGMENTS) != 0,
        .version = static_cast<u8>(wire[0] >> 4),
        .tos = wire[1],
        .ttl = wire[8],
        .protocol = wire[9],
        .optlen = static_cast<u8>(size_from_first_byte(wire[0]) - IP_HDR_SIZE),
    };
    if (ip.optlen != 0 && buf_pull(datagram, MutableBytes(ip.options).first(ip.optlen)) < ip.optlen)
        return std::nullopt;
    return ip;
}

void ip_hdr_encode(const ip_hdr& ip, Packet& data, bool keep_checksum)
{
    const MutableBytes wire = buf_prepend(data, ip_hdr_size(ip));
    wire[0] = static_cast<u8>(ip.version << 4 | wire.size() / WORD_SIZE);
    wire[1] = ip.tos;
    pc_put_be16(wire, 2, ip.length);
    pc_put_be16(wire, 4, ip.id);
    pc_put_be16(wire, 6, flags_and_offset(ip));
    wire[8] = ip.ttl;
    wire[9] = ip.protocol;
    pc_put_be16(wire, CHECKSUM_AT, keep_checksum ? ip.checksum : 0);
    pc_put_be32(wire, 12, ip.source);
    pc_put_be32(wire, 16, ip.dest);
    std::copy_n(ip.options.begin(), ip.optlen, wire.begin() + IP_HDR_SIZE);
    if (!keep_checksum)
        pc_put_be16(wire, CHECKSUM_AT, static_cast<u16>(~pc_ones_sum(wire)));
}

u16 ip_checksum_chain(const Packet& packet, size_t count)
{
    return checksum_from(0, packet, count);
}

u16 ip_checksum_chain(const ip_pseudo& pseudo, const Packet& packet)
{
    return checksum_from(u64{pseudo.source} + pseudo.dest + pseudo.protocol + pseudo.length, packet, pseudo.length);
}

}  // namespace zav
