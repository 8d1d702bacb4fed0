/*
 * Feeds the serial line's frame encoder and decoder known bytes and compares whole frames. One
 * decoder lives through a line, so state left by one frame would show in the next.
 */
#include "net/if/asy/framing.h"

#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Framing : public Scenario {
protected:
    static std::vector<Frame> decode(const Frame& line)
    {
        asy_decoder decoder;
        std::vector<Frame> frames;
        for (const u8 byte : line) {
            if (const Packet frame = asy_frame_decode(decoder, byte))
                frames.push_back(frame_of(frame));
        }
        return frames;
    }
};

TEST_F(Framing, EscapesBothSpecialBytes)
{
    EXPECT_EQ(frame_of(asy_frame_encode(buf_from_bytes(hex("c0 db dc")))), hex("c0 db dc db dd dc c0"));
    // An escape before an ordinary byte just yields that byte, empty frames are passed over, and
    // the 44 with no closing c0 is never delivered.
    EXPECT_THAT(decode(hex("c0 c0 41 db dc 42 db dd c0 41 db 43 c0 c0 44")),
                ElementsAre(hex("41 c0 42 db"), hex("41 43")));
}

// A frame cut short after an escape must not carry it into the next one.
TEST_F(Framing, AnEscapeEndsWithItsFrame)
{
    EXPECT_THAT(decode(hex("c0 41 db c0 dc 42 c0 dd c0")), ElementsAre(hex("41"), hex("dc 42"), hex("dd")));
}

TEST_F(Framing, KeepsFramesUpTo64KiBAndNoPartOfALongerOne)
{
    const std::string before = resources();
    for (const size_t size : {99, 100, 101, 250, 65536, 65537, 200'000}) {
        Frame frame(size);
        // Values stay below 127, so no byte needs an escape and the frame can be its own encoding.
        for (size_t i = 0; i < size; ++i)
            frame[i] = static_cast<u8>(i % 127);
        Frame line = frame;
        line.insert(line.end(), {0xC0, 0x55, 0xC0});

        std::vector<Frame> expected{hex("55")};
        if (size <= 65536)
            expected.insert(expected.begin(), frame);
        EXPECT_TRUE(decode(line) == expected) << size;
    }
    // Frames that were too long must have given back their buffers too.
    EXPECT_EQ(resources(), before);
}

}  // namespace
}  // namespace zav::test
