// The TCP header (RFC 793), its codec, and the arithmetic of sequence numbers.
// Nothing here keeps state or counts anything, so the trace decoders use it too.
#pragma once

#include "net/inet/header.h"

namespace zav {

constexpr size_t TCP_HDR_SIZE = 20;  // without options
constexpr size_t TCP_OPTIONS_MAX = 40;
constexpr size_t TCP_MSS_OPTION_SIZE = 4;

struct tcp_hdr {
    u16 source_port = 0;
    u16 dest_port = 0;
    u32 seq = 0;
    u32 ack = 0;
    u16 window = 0;
    u16 urgent = 0;
    u16 mss = 0;  // 0: no such option. No other option means anything here
    struct {
        bool congest = false;  // echoes the congestion flag of the IP header
        bool urg = false;
        bool ack = false;
        bool psh = false;
        bool rst = false;
        bool syn = false;
        bool fin = false;
    } flags;
};

// Pulls the header off, options and all. Nothing if it is cut short or claims fewer than 20 bytes.
std::optional<tcp_hdr> tcp_header_get(Packet& segment);
// Puts the header in front of the data, with the checksum for a segment between these addresses.
void tcp_header_put(const tcp_hdr& tcp, Packet& data, u32 source, u32 dest);

constexpr bool tcp_seq_lt(u32 a, u32 b)
{
    return static_cast<i32>(a - b) < 0;
}

constexpr bool tcp_seq_gt(u32 a, u32 b)
{
    return static_cast<i32>(a - b) > 0;
}

constexpr bool tcp_seq_ge(u32 a, u32 b)
{
    return !tcp_seq_lt(a, b);
}

// Both ends are included.
constexpr bool tcp_seq_within(u32 seq, u32 low, u32 high)
{
    return seq - low <= high - low;
}

}  // namespace zav
