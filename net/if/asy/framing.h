// Frames on a serial line: each between two FENDs, with FEND and FESC escaped inside it (as in RFC 1055).
// Neither direction waits for memory.
#pragma once

#include "kernel/packet.h"

namespace zav {

constexpr u8 ASY_FEND = 0xC0;

// False when memory is short.
Packet asy_frame_encode(const Packet& frame);

struct asy_decoder {
    Packet frame;
    MutableBytes room;  // the part of the frame's last buffer that is not filled yet
    bool escaped = false;
    bool lost = false;  // the frame was too long or found no memory: skip to its end
};

// The frame that this byte completes, if it does. The frame has the headroom that the input queue needs.
Packet asy_frame_decode(asy_decoder& decoder, u8 byte);

}  // namespace zav
