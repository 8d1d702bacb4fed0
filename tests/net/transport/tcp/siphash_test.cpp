// The keyed hash against the vectors that its authors publish.
#include "net/transport/tcp/siphash.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace zav {

TEST(SipHash, GivesThePublishedValues)
{
    // The key is the bytes 00 to 0F, read as two little-endian words. The lengths cover an empty
    // message, a lone tail byte, exactly one word, and a word with the longest tail, seven bytes.
    const siphash_key key = {0x0706050403020100, 0x0F0E0D0C0B0A0908};
    const struct {
        size_t length;
        u64 hash;
    } cases[] = {{0, 0x726FDB47DD0E0E31}, {1, 0x74F839C593DC67FD}, {8, 0x93F5F5799A932462}, {15, 0xA129CA6149BE45E5}};
    for (const auto& row : cases) {
        std::vector<u8> message(row.length);
        std::iota(message.begin(), message.end(), u8{0});
        EXPECT_EQ(siphash_2_4(key, message), row.hash) << row.length << " bytes";
    }
}

}  // namespace zav
