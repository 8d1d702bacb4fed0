// Network byte order, and the ones' complement sum behind the Internet checksums (RFC 1071).
// Inside the station every number, an IP address too, is in host order.
#pragma once

#include "platform/types.h"

namespace zav {

// The caller has checked that the bytes are there.
inline u16 pc_get_be16(Bytes bytes, size_t at = 0)
{
    return static_cast<u16>(bytes[at] << 8 | bytes[at + 1]);
}

inline u32 pc_get_be32(Bytes bytes, size_t at = 0)
{
    return u32{pc_get_be16(bytes, at)} << 16 | pc_get_be16(bytes, at + 2);
}

inline void pc_put_be16(MutableBytes bytes, size_t at, u16 value)
{
    bytes[at] = static_cast<u8>(value >> 8);
    bytes[at + 1] = static_cast<u8>(value);
}

inline void pc_put_be32(MutableBytes bytes, size_t at, u32 value)
{
    pc_put_be16(bytes, at, static_cast<u16>(value >> 16));
    pc_put_be16(bytes, at + 2, static_cast<u16>(value));
}

// Adds the carries of a sum of 16-bit words back in.
constexpr u16 pc_ones_fold(u64 sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<u16>(sum);
}

// The sum of the bytes as big-endian words, an odd last byte padded with zero. Not complemented.
u16 pc_ones_sum(Bytes bytes);

// Spreads addresses over the chains of the routing and ARP tables.
constexpr size_t PC_HASH_CHAINS = 7;

constexpr size_t pc_hash_pair(u16 a, u16 b)
{
    const unsigned mixed = a ^ b;
    return ((mixed ^ (mixed >> 8)) & 0xFF) % PC_HASH_CHAINS;
}

}  // namespace zav
