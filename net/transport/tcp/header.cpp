/*
 * Converts between the TCP header's wire form and tcp_hdr. Reading pulls the fixed 20 bytes,
 * learns from them how long the options are, and pulls those too, so that the packet is left with
 * the data alone. Writing does the reverse and computes the checksum last, over header and data.
 * Reading does not verify the checksum; that is left to the caller.
 */
#include "net/transport/tcp/header.h"

#include "kernel/bytes.h"

namespace zav {
namespace {

enum : u8 { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10, URG = 0x20, CONGEST = 0x40 };
enum : u8 { OPTION_END = 0, OPTION_NOP = 1, OPTION_MSS = 2 };

constexpr size_t CHECKSUM_AT = 16;

// Gives 0 if there is no such option, and the last one if there are several. The bytes 01 01 02 04
// 05 B4 are two fillers and then an MSS of 1460.
u16 mss_option(Bytes options)
{
    u16 mss = 0;
    // Fewer than four bytes cannot hold the option, and the test also keeps the reads of bytes 1
    // to 3 inside the span.
    while (options.size() >= TCP_MSS_OPTION_SIZE && options[0] != OPTION_END) {
        if (options[0] == OPTION_MSS && options[1] == TCP_MSS_OPTION_SIZE)
            mss = pc_get_be16(options, 2);
        // An option's length includes its first two bytes. Raising a 0 or 1 to 2 makes the walk
        // advance, and the bound below stops a length that runs past the end.
        const size_t size = options[0] == OPTION_NOP ? 1 : std::max<size_t>(options[1], 2);
        options = options.subspan(std::min(size, options.size()));
    }
    return mss;
}

u8 flag_bits(const tcp_hdr& tcp)
{
    const auto& set = tcp.flags;
    return static_cast<u8>(set.congest * CONGEST | set.urg * URG | set.ack * ACK | set.psh * PSH | set.rst * RST |
                           set.syn * SYN | set.fin * FIN);
}

}  // namespace

std::optional<tcp_hdr> tcp_header_get(Packet& segment)
{
    const auto fixed = buf_pull_array<TCP_HDR_SIZE>(segment);
    if (!fixed)
        return std::nullopt;
    const Bytes bytes = *fixed;
    // The upper four bits count 32-bit words: 0x60 means 6 * 4 = 24 bytes, four of them options.
    // The largest value, 15, gives 60 bytes, whose 40 of options just fit `room`.
    const size_t size = (bytes[12] >> 4) * size_t{4};
    if (size < TCP_HDR_SIZE)
        return std::nullopt;

    std::array<u8, TCP_OPTIONS_MAX> room;
    const MutableBytes options = std::span(room).first(size - TCP_HDR_SIZE);
    if (!options.empty() && buf_pull(segment, options) < options.size())
        return std::nullopt;

    const auto has = [flags = bytes[13]](u8 bit) { return (flags & bit) != 0; };
    return tcp_hdr{
        .source_port = pc_get_be16(bytes, 0),
        .dest_port = pc_get_be16(bytes, 2),
        .seq = pc_get_be32(bytes, 4),
        .ack = pc_get_be32(bytes, 8),
        .window = pc_get_be16(bytes, 14),
        .urgent = pc_get_be16(bytes, 18),
        .mss = mss_option(options),
        .flags = {has(CONGEST), has(URG), has(ACK), has(PSH), has(RST), has(SYN), has(FIN)},
    };
}

void tcp_header_put(const tcp_hdr& tcp, Packet& data, u32 source, u32 dest)
{
    // An MSS of 0 leaves the option out, which matches what reading gives for its absence.
    const MutableBytes bytes = buf_prepend(data, TCP_HDR_SIZE + (tcp.mss ? TCP_MSS_OPTION_SIZE : 0));
    pc_put_be16(bytes, 0, tcp.source_port);
    pc_put_be16(bytes, 2, tcp.dest_port);
    pc_put_be32(bytes, 4, tcp.seq);
    pc_put_be32(bytes, 8, tcp.ack);
    // The inverse of the reading above: 24 bytes give 6, stored as 0x60.
    bytes[12] = static_cast<u8>(bytes.size() / 4 << 4);
    bytes[13] = flag_bits(tcp);
    pc_put_be16(bytes, 14, tcp.window);
    // The field is part of what is summed, so it must be zero until the sum is known.
    pc_put_be16(bytes, CHECKSUM_AT, 0);
    pc_put_be16(bytes, 18, tcp.urgent);
    if (tcp.mss) {
        bytes[TCP_HDR_SIZE] = OPTION_MSS;
        bytes[TCP_HDR_SIZE + 1] = TCP_MSS_OPTION_SIZE;
        pc_put_be16(bytes, TCP_HDR_SIZE + 2, tcp.mss);
    }
    // The length covers header and data together, and must fit 16 bits.
    const ip_pseudo pseudo{source, dest, IP_PROTO_TCP, static_cast<u16>(buf_packet_len(data))};
    pc_put_be16(bytes, CHECKSUM_AT, ip_checksum_chain(pseudo, data));
}

}  // namespace zav
