/*
 * Stirs a message, eight bytes at a time, into four words of state seeded from the key, runs four
 * more rounds after the last word, and folds the state into one 64-bit result.
 */
#include "net/transport/tcp/siphash.h"

#include <bit>

namespace zav {
namespace {

struct sip_state {
    u64 v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(u64 word, int rounds)
    {
        v3 ^= word;
        for (int i = 0; i < rounds; ++i)
            round();
        v0 ^= word;
    }
};

// Up to eight bytes, the first the lowest.
u64 little_endian(Bytes bytes)
{
    // An empty span gives 0, so a message of 16 bytes still ends in a word that holds its length
    // alone. Each byte is widened before the shift, which goes up to 56 and would not fit an int.
    u64 word = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        word |= u64{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

u64 siphash_2_4(const siphash_key& key, Bytes message)
{
    sip_state state{key[0] ^ 0x736f6d6570736575, key[1] ^ 0x646f72616e646f6d, key[0] ^ 0x6c7967656e657261,
                    key[1] ^ 0x7465646279746573};
    const size_t whole = message.size() / 8 * 8;
    for (size_t at = 0; at < whole; at += 8)
        state.compress(little_endian(message.subspan(at, 8)), 2);
    // The last word holds what is left over, and the length in its top byte.
    state.compress(little_endian(message.subspan(whole)) | u64{message.size()} << 56, 2);

    // Sets the closing rounds apart from those that took in a word.
    state.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace zav
