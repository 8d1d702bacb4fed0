#include "ax25/segment.h"

#include <algorithm>

#include "ax25/header.h"

namespace zav {

namespace {

constexpr size_t SEGMENT_HDR_SIZE = 2;
constexpr size_t MOST_SEGMENTS = AX25_SEGMENT_REMAINING + 1;
constexpr size_t LONGEST_PACKET = 1 + 65535;

// Unlike buf_prepend this fails when memory is short, as it should for what stays in a link's queue.
Packet with_header(std::initializer_list<u8> header, Packet data)
{
    Packet whole = data ? buf_alloc(header.size()) : Packet();
    if (whole) {
        std::copy(header.begin(), header.end(), whole.front().begin());
        buf_append_chain(whole, std::move(data));
    }
    return whole;
}

}  // namespace

std::vector<Packet> ax25_segment(u8 pid, Packet data, size_t paclen)
{
    std::vector<Packet> fields;
    Packet packet = with_header({pid}, std::move(data));
    if (!packet)
        return {};
    const size_t length = buf_packet_len(packet);
    if (length <= 1 + paclen) {
        fields.push_back(std::move(packet));
        return fields;
    }
    if (paclen <= SEGMENT_HDR_SIZE)
        return {};
    const size_t size = paclen - SEGMENT_HDR_SIZE;
    const size_t count = (length + size - 1) / size;
    if (count > MOST_SEGMENTS)
        return {};

    for (size_t n = 0; n < count; ++n) {
        const u8 remaining = static_cast<u8>((count - 1 - n) | (n == 0 ? AX25_SEGMENT_FIRST : 0));
        fields.push_back(with_header({AX25_PID_SEGMENT, remaining}, buf_dup_ref(packet, n * size, size)));
        if (!fields.back())
            return {};
    }
    return fields;
}

Packet ax25_reassemble(ax25_reassembly& reasm, Packet field)
{
    std::array<u8, SEGMENT_HDR_SIZE> header{};
    const size_t header_size = buf_peek(field, header);
    const bool is_segment = header[0] == AX25_PID_SEGMENT;
    if (header_size == 0 || (!is_segment && reasm.segs_left == 0))
        return field;

    const bool first = header[1] & AX25_SEGMENT_FIRST;
    const unsigned remaining = header[1] & AX25_SEGMENT_REMAINING;
    const bool in_turn = reasm.segs_left == 0 ? first : !first && remaining == reasm.segs_left - 1;
    buf_skip(field, SEGMENT_HDR_SIZE);
    buf_append_chain(reasm.collected, std::move(field));
    if (!is_segment || header_size < SEGMENT_HDR_SIZE || !in_turn || buf_packet_len(reasm.collected) > LONGEST_PACKET) {
        reasm = {};
        return {};
    }
    reasm.segs_left = remaining;
    return remaining == 0 ? std::exchange(reasm.collected, {}) : Packet();
}

}  // namespace zav
