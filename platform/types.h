// The fixed-width numbers and the byte views that every layer uses.
// Fixed widths are for what shows outside: the wire, files, counters and settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Has the compiler check a printf format, the function's argument number `format_index`, against what follows it.
#define ZAV_PRINTF(format_index) __attribute__((format(printf, format_index, (format_index) + 1)))

namespace zav {

using std::size_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

using Bytes = std::span<const u8>;
using MutableBytes = std::span<u8>;

inline Bytes as_bytes(std::string_view text)
{
    return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

inline std::string_view as_text(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace zav
