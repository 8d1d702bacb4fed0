#include "kernel/bytes.h"

#include <array>
#include <bit>
#include <cstring>

namespace zav {

namespace {

// A sum of 64-bit words that counts its carries, to be added back in at the end.
struct wide_sum {
    u64 low = 0;
    u64 carries = 0;

    void add(const u8* bytes, size_t count = sizeof(u64))
    {
        u64 word = 0;
        std::memcpy(&word, bytes, count);
        low += word;
        carries += low < word ? 1 : 0;
    }

    u64 narrowed() const { return (low & UINT32_MAX) + (low >> 32) + carries; }
};

}  // namespace

// The sum does not depend on byte order or word size, so wide words are added as the host reads them, in two
// chains that the processor can work on at once.
u16 pc_ones_sum(Bytes bytes)
{
    constexpr size_t word = sizeof(u64);
    wide_sum even;
    wide_sum odd;
    for (; bytes.size() >= 4 * word; bytes = bytes.subspan(4 * word)) {
        even.add(bytes.data());
        odd.add(bytes.data() + word);
        even.add(bytes.data() + 2 * word);
        odd.add(bytes.data() + 3 * word);
    }
    for (; bytes.size() >= word; bytes = bytes.subspan(word))
        even.add(bytes.data());
    if (!bytes.empty())
        odd.add(bytes.data(), bytes.size());

    const u16 sum = pc_ones_fold(even.narrowed() + odd.narrowed());
    return pc_get_be16(std::bit_cast<std::array<u8, 2>>(sum));
}

}  // namespace zav
