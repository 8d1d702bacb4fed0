// Segmentation: how a packet that is longer than a link's frames crosses it in one piece.
// Each segment begins with AX25_PID_SEGMENT and the number of segments that are still to follow.
#pragma once

#include <vector>

#include "kernel/packet.h"

namespace zav {

// The I fields that carry the data. None if it needs more segments than can be counted, or memory is short.
std::vector<Packet> ax25_segment(u8 pid, Packet data, size_t paclen);

struct ax25_reassembly {
    Packet collected;
    unsigned segs_left = 0;
};

// Takes a link's next I field, and gives the packet, PID first, that it is or that it completes.
Packet ax25_reassemble(ax25_reassembly& reasm, Packet field);

}  // namespace zav
