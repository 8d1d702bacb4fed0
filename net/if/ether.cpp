/*
 * Puts the 14-byte Ethernet header in front of a packet, takes it off again, and converts
 * addresses to and from text. Both directions use the same offsets: destination at 0, source at 6,
 * and the type at 12 in big-endian order.
 */
#include "net/if/ether.h"

#include <algorithm>

#include "kernel/bytes.h"
#include "kernel/text.h"

namespace zav {

namespace {

constexpr size_t SOURCE_AT = ETHER_ADDR_SIZE;
constexpr size_t TYPE_AT = 2 * ETHER_ADDR_SIZE;

}  // namespace

void ether_hdr_put(const ether_hdr& header, Packet& packet)
{
    const MutableBytes bytes = buf_prepend(packet, ETHER_HDR_SIZE);
    std::ranges::copy(header.dest, bytes.begin());
    std::ranges::copy(header.source, bytes.begin() + SOURCE_AT);
    pc_put_be16(bytes, TYPE_AT, header.type);
}

std::optional<ether_hdr> ether_hdr_get(Packet& frame)
{
    const auto pulled = buf_pull_array<ETHER_HDR_SIZE>(frame);
    if (!pulled)
        return std::nullopt;
    const Bytes bytes = *pulled;
    return ether_hdr{ether_addr_from(bytes), ether_addr_from(bytes.subspan(SOURCE_AT)), pc_get_be16(bytes, TYPE_AT)};
}

std::string ether_addr_text(Bytes address)
{
    const ether_addr a = ether_addr_from(address);
    return txt_printf("%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
}

void ether_addr_scan(MutableBytes address, std::string_view text)
{
    // At most six bytes are written, even if the span is longer. The text "aa:bb" sets the first
    // two and leaves the others, because the loop returns when no colon is left.
    for (u8& byte : address.first(std::min(address.size(), ETHER_ADDR_SIZE))) {
        byte = static_cast<u8>(txt_hex_value(text));
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            return;
        text.remove_prefix(colon + 1);
    }
}

}  // namespace zav
