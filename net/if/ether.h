// The DIX Ethernet header and Ethernet addresses.
// Padding a frame to the least length is the driver's business.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "kernel/packet.h"

namespace zav {

constexpr size_t ETHER_ADDR_SIZE = 6;
constexpr size_t ETHER_HDR_SIZE = 14;

enum : u16 {
    ETHER_TYPE_IP = 0x0800,
    ETHER_TYPE_ARP = 0x0806,
    ETHER_TYPE_REVARP = 0x8035,
};

using ether_addr = std::array<u8, ETHER_ADDR_SIZE>;

inline constexpr ether_addr ether_broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct ether_hdr {
    ether_addr dest{};
    ether_addr source{};
    u16 type = 0;
};

// May wait for memory.
void ether_hdr_put(const ether_hdr& header, Packet& packet);
// Nothing if the frame is too short.
std::optional<ether_hdr> ether_hdr_get(Packet& frame);

// The first six bytes; any that are missing are zero.
inline ether_addr ether_addr_from(Bytes bytes)
{
    ether_addr address{};
    for (size_t i = 0; i < address.size() && i < bytes.size(); ++i)
        address[i] = bytes[i];
    return address;
}

// True for the broadcast address and for multicast addresses.
constexpr bool ether_addr_is_group(const ether_addr& address)
{
    return address[0] & 1;
}

std::string ether_addr_text(Bytes address);
// Reads hexadecimal parts separated by ':'. Bytes for which there is no part stay as they were.
void ether_addr_scan(MutableBytes address, std::string_view text);

}  // namespace zav
