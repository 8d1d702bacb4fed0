// The UDP header (RFC 768) and its codec.
// Nothing here keeps state or counts anything, so the trace decoders use it too.
#pragma once

#include "net/inet/header.h"

namespace zav {

constexpr size_t UDP_HDR_SIZE = 8;

struct udp_hdr {
    u16 source_port = 0;
    u16 dest_port = 0;
    u16 length = 0;    // of header and data
    u16 checksum = 0;  // 0: the sender made none
};

// Nothing if the header is cut short; no field is checked. The second form pulls it off.
std::optional<udp_hdr> udp_header_peek(const Packet& datagram);
std::optional<udp_hdr> udp_header_get(Packet& datagram);
// Puts a header with these ports in front of the data, with the length and the checksum that fit.
void udp_header_put(u16 source_port, u16 dest_port, Packet& data, u32 source, u32 dest);
// The checksum field; 0 if the datagram is too short to have one.
u16 udp_checksum_peek(const Packet& datagram);

}  // namespace zav
