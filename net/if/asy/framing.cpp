/*
 * Turns frames into escaped byte strings between FENDs, and received bytes back into frames. The
 * encoder measures first and fills a single buffer. The decoder keeps its state in asy_decoder
 * from one byte to the next and lengthens the frame buffer by buffer; a FEND hands over what has
 * gathered and clears the state for the next frame.
 */
#include "net/if/asy/framing.h"

#include <algorithm>

#include "net/if/input.h"

namespace zav {

namespace {

constexpr u8 FESC = 0xDB;
constexpr u8 TFEND = 0xDC;
constexpr u8 TFESC = 0xDD;

constexpr size_t BUFFER_SIZE = 100;
constexpr size_t LONGEST_FRAME = size_t{64} * 1024;

bool needs_escape(u8 byte)
{
    return byte == ASY_FEND || byte == FESC;
}

bool grow(asy_decoder& decoder)
{
    // The last buffer is cut to fit the limit: after 655 buffers of 100 bytes, 36 are left. At
    // 65536 the size is 0, no buffer is made and the frame is lost.
    const size_t size = std::min(BUFFER_SIZE, LONGEST_FRAME - buf_packet_len(decoder.frame));
    Packet buffer = size > 0 ? buf_alloc(size, decoder.frame ? 0 : NETIN_PREFIX) : Packet();
    if (!buffer)
        return false;
    decoder.room = buffer.front();
    buf_append_chain(decoder.frame, std::move(buffer));
    return true;
}

void append(asy_decoder& decoder, u8 byte)
{
    if (decoder.lost || (decoder.room.empty() && !grow(decoder))) {
        decoder.frame = Packet();
        decoder.lost = true;
        return;
    }
    decoder.room.front() = byte;
    decoder.room = decoder.room.subspan(1);
}

// An escape that a FEND cuts short is dropped, or it would change the next frame's first byte.
Packet finish(asy_decoder& decoder)
{
    decoder.escaped = false;
    // Cuts off the unfilled tail: 130 bytes occupy two buffers of 100 with 70 left in room, and
    // 200 - 70 gives 130. Two FENDs in a row yield an empty packet, which counts as no frame.
    buf_trim(decoder.frame, buf_packet_len(decoder.frame) - decoder.room.size());
    decoder.room = {};
    decoder.lost = false;
    return std::exchange(decoder.frame, Packet());
}

}  // namespace

Packet asy_frame_encode(const Packet& frame)
{
    // Two FENDs, and one more byte for each that is escaped: 01 C0 DB 02 needs 4 + 2 + 2 = 8.
    size_t size = buf_packet_len(frame) + 2;
    for (const Bytes piece : frame)
        size += std::ranges::count_if(piece, needs_escape);
    Packet framed = buf_alloc(size);
    if (!framed)
        return framed;

    u8* out = framed.front().data();
    *out++ = ASY_FEND;
    for (const Bytes piece : frame) {
        for (const u8 byte : piece) {
            if (needs_escape(byte)) {
                *out++ = FESC;
                *out++ = byte == ASY_FEND ? TFEND : TFESC;
            } else {
                *out++ = byte;
            }
        }
    }
    *out = ASY_FEND;
    return framed;
}

Packet asy_frame_decode(asy_decoder& decoder, u8 byte)
{
    if (byte == ASY_FEND)
        return finish(decoder);
    if (byte == FESC)
        decoder.escaped = true;
    else if (std::exchange(decoder.escaped, false))
        append(decoder, byte == TFEND ? ASY_FEND : byte == TFESC ? FESC : byte);
    else
        append(decoder, byte);
    return {};
}

}  // namespace zav
