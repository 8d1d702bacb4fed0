#include "net/rip/message.h"

#include <algorithm>

#include "kernel/bytes.h"

namespace zav {
namespace {

constexpr size_t FAMILY_AT = 0;
constexpr size_t ADDRESS_AT = 4;
constexpr size_t METRIC_AT = 16;

}  // namespace

std::optional<rip_hdr> rip_hdr_read(Packet& message)
{
    const auto wire = buf_pull_array<RIP_HDR_SIZE>(message);
    if (!wire)
        return std::nullopt;
    return rip_hdr{(*wire)[0], (*wire)[1]};
}

std::optional<rip_entry> rip_entry_read(Packet& message)
{
    const auto wire = buf_pull_array<RIP_ENTRY_SIZE>(message);
    if (!wire)
        return std::nullopt;
    return rip_entry{pc_get_be16(*wire, FAMILY_AT), pc_get_be32(*wire, ADDRESS_AT), pc_get_be32(*wire, METRIC_AT)};
}

Packet rip_message_encode(u8 command, std::span<const rip_entry> entries)
{
    Packet message = buf_alloc(RIP_HDR_SIZE + entries.size() * RIP_ENTRY_SIZE, BUF_HEADROOM);
    if (!message)
        return message;
    const MutableBytes wire = message.front();
    std::ranges::fill(wire, 0);
    wire[0] = command;
    wire[1] = RIP_VERSION;
    size_t at = RIP_HDR_SIZE;
    for (const rip_entry& entry : entries) {
        pc_put_be16(wire, at + FAMILY_AT, entry.family);
        pc_put_be32(wire, at + ADDRESS_AT, entry.address);
        pc_put_be32(wire, at + METRIC_AT, entry.metric);
        at += RIP_ENTRY_SIZE;
    }
    return message;
}

}  // namespace zav
