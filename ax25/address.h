// AX.25 addresses: a callsign of up to six characters and an SSID from 0 to 15.
// They are kept in their wire form, each character shifted left by one bit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

constexpr size_t AX25_ADDR_SIZE = 7;
constexpr size_t AX25_CALL_SIZE = 6;
constexpr u8 AX25_SSID_MASK = 0x1E;

struct ax25_addr {
    std::array<u8, AX25_ADDR_SIZE> bytes{};
};

// The address of a callsign that is known to be good: at most six characters, in upper case.
constexpr ax25_addr ax25_addr_make(std::string_view call, unsigned ssid = 0)
{
    constexpr u8 RESERVED_BITS = 0x60;
    ax25_addr address;
    for (size_t i = 0; i < AX25_CALL_SIZE; ++i)
        address.bytes[i] = static_cast<u8>(static_cast<u8>(i < call.size() ? call[i] : ' ') << 1);
    address.bytes[AX25_CALL_SIZE] = static_cast<u8>(RESERVED_BITS | ssid << 1);
    return address;
}

std::optional<ax25_addr> ax25_call_parse(std::string_view text);
std::string ax25_call_format(const ax25_addr& address);

// Compares callsign and SSID, and none of the bits that belong to a frame.
bool ax25_addr_same(const ax25_addr& a, const ax25_addr& b);

// The addresses that every station listens to. QST, the first, is where ARP requests and IP broadcasts go.
inline constexpr std::array ax25_mcast_list = {
    ax25_addr_make("QST"),    ax25_addr_make("MAIL"), ax25_addr_make("NODES"),
    ax25_addr_make("ID"),     ax25_addr_make("OPEN"), ax25_addr_make("CQ"),
    ax25_addr_make("BEACON"), ax25_addr_make("RMNC"), ax25_addr_make("ALL"),
};
inline constexpr ax25_addr AX25_QST = ax25_mcast_list[0];

bool ax25_is_multicast(const ax25_addr& address);

// Interfaces and ARP keep a link address as plain bytes. Those that are missing read as zero.
ax25_addr ax25_addr_from(Bytes link_address);
std::string ax25_link_addr_text(Bytes link_address);
std::optional<std::vector<u8>> ax25_link_addr_scan(std::string_view text);

}  // namespace zav
