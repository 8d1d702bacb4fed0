// TCP as its users and the layer below see it: the user calls of RFC 793, and the rows for the station's tables.
// No call waits for the peer, but any that can change a connection's state can yield, and can be the end of it.
#pragma once

#include "net/inet/icmp.h"
#include "net/transport/tcp/tcb.h"

namespace zav {

// A passive listener becomes the first connection that reaches it; a server makes a new block for each.
enum class tcp_mode { passive, active, server };

struct tcp_open_request {
    ipsock local;
    ipsock remote;
    tcp_mode mode = tcp_mode::passive;
    tcp_upcalls upcalls;
    Handle<Record> user;
};

// Null if the connection exists already, unless as a listener, which is then taken over. May wait for memory.
tcb* tcp_conn_open(const tcp_open_request& request);
// Queues the data, however much there is. False once the sending side has been closed.
bool tcp_conn_send(tcb& conn, Packet data);
// All that has arrived, which is an empty packet at the end of the stream. Nothing while there is more to come.
std::optional<Packet> tcp_conn_recv(tcb& conn);
// Closes the sending side.
void tcp_conn_close(tcb& conn);
void tcp_conn_reset(tcb& conn);
// Gives a connection up for `reason`, with a reset that its peer believes; a call that has had no answer is just
// forgotten (RFC 9293 3.10.5).
void tcp_conn_abort(tcb& conn, tcp_reason reason);
void tcp_conn_free(tcb& conn);

// Gives the connection up with a reset, for a time-out, once `ms` pass with nothing taken of what waits for the peer;
// 0 waits for ever. It holds after the user has closed the connection too.
void tcp_conn_user_timeout(tcb& conn, i64 ms);
// Retransmits now.
void tcp_conn_kick(tcb& conn);
// The number of connections to that host, all of which are kicked.
unsigned tcp_kick_remote(u32 address);
// Resets every connection, and waits a moment for the resets to take effect.
void tcp_reset_every();

// True once the peer has ended its stream, though what it sent may still wait to be taken.
bool tcp_peer_closed(const tcb& conn);
// A connection is half-open while a server waits to hear from its caller again.
bool tcp_half_open(const tcb& conn);
// Null if no connection is wanted.
tcb* tcp_longest_silent(bool (*wanted)(const tcb&));

// For ip_proto_table, icmp_upcall_table and mem_pressure_hooks.
void tcp_segment_arrival(iface* from, const ip_hdr& ip, Packet data, bool broadcast);
void tcp_icmp_notify(const icmp_error& error, Packet quoted);
void tcp_mem_squeeze(mem_pressure level);

}  // namespace zav
