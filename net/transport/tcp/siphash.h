// SipHash-2-4, the keyed hash of Aumasson and Bernstein: short inputs to 64 bits that nobody without the key can
// foretell. TCP takes its initial sequence numbers from it.
#pragma once

#include <array>

#include "platform/types.h"

namespace zav {

using siphash_key = std::array<u64, 2>;  // the 16 bytes of the key, read as two little-endian words

u64 siphash_2_4(const siphash_key& key, Bytes message);

}  // namespace zav
