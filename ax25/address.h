// AX.25 addresses: a callsign of up to six characters and an SSID from 0 to 15.
// They are kept in their wire form, each character shifted left by one bit.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

constexpr size_t AX25_ADDR_SIZE = 7;
constexpr size_t AX25_CALL_SIZE = 6;
constexpr u8 AX25_SSID_MASK = 0x1E;

struct ax25_addr {
    std::array<u8, AX25_ADDR_SIZE> bytes{};
};

std::optional<ax25_addr> ax25_call_parse(std::string_view text);
std::string ax25_call_format(const ax25_addr& address);

// Compares callsign and SSID, and none of the bits that belong to a frame.
bool ax25_addr_same(const ax25_addr& a, const ax25_addr& b);

}  // namespace zav
