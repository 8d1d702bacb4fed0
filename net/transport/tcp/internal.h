// What the files of TCP need from each other, and nobody else does.
// Output never switches processes; whatever calls up to the user may.
#pragma once

#include "net/transport/tcp/tcp.h"

namespace zav {

// The most data that a datagram can carry behind the longest header that we write.
constexpr u32 TCP_MSS_MAX = IP_LENGTH_MAX - IP_HDR_SIZE - TCP_HDR_SIZE - TCP_MSS_OPTION_SIZE;

inline u32 tcp_data_length(const tcp_segment& segment)
{
    return static_cast<u32>(buf_packet_len(segment.data));
}

// The sequence numbers that the segment takes up.
inline u32 tcp_seq_length(const tcp_segment& segment)
{
    return tcp_data_length(segment) + segment.header.flags.syn + segment.header.flags.fin;
}

// tcb.cpp. Puts a fresh block on the list, closed and with the default settings.
tcb& tcp_tcb_new(HeapPtr<tcb> fresh, ipsock local, ipsock remote);
// The initial sequence number of a connection between these ends, if it were opened now.
u32 tcp_iss_for(ipsock local, ipsock remote);
void tcp_init_iss(tcb& conn);

// output.cpp. Sends what the windows allow, and with the force flag at least an acknowledgement.
void tcp_send_segments(tcb& conn);
void tcp_send_ack(tcb& conn);
// Answers a segment that came from `remote` with a reset, unless it is one itself.
void tcp_reset_reply(ipsock local, ipsock remote, const tcp_segment& segment);
// Resets the peer of a connection whose SYN it may have taken, or whose SYN ACK it may not have had.
void tcp_reset_synchronized(const tcb& conn);
void tcp_rexmit_timer(tcb& conn);

// user.cpp. Runs the user timeout while something waits for the peer, from the start again once the peer has
// `taken` some of it.
void tcp_watch_untaken(tcb& conn, bool taken);

// ack.cpp. It may yield, but not before the connection is established.
void tcp_ack_update(tcb& conn, const tcp_segment& segment);
// What is left of the congestion window after a sign of congestion.
u32 tcp_half_cwind(const tcb& conn);

// window.cpp. Cuts off what lies outside the receive window. False if nothing lies inside.
bool tcp_trim_segment(tcb& conn, tcp_segment& segment);
void tcp_reasm_add(tcb& conn, tcp_segment segment);
// The segment that continues the stream, trimmed, if it has come already.
std::optional<tcp_segment> tcp_reasm_take(tcb& conn);

// memory.cpp. Appends to rcvq or sndq.
void tcp_queue_data(Packet& queue, Packet data);
// False if, even without the segments that came early, too little memory is free to keep more for a peer.
bool tcp_find_memory();
// For one more caller: gives up what is too many of the half-open connections, and of those closed at our end.
void tcp_make_room();
// True if so many connections are half-open that they look like a flood.
bool tcp_flooded();

}  // namespace zav
