// TCP's control blocks, one for each connection or listener, with the settings and counters that they share.
// A change of state calls up to the user, who may yield or free the block: only a Handle outlasts one.
#pragma once

#include "kernel/list.h"
#include "kernel/rtt.h"
#include "kernel/timer.h"
#include "net/inet/address.h"
#include "net/inet/mib.h"
#include "net/transport/tcp/header.h"

namespace zav {

enum class tcp_state : u8 {
    closed = 1,
    listen,
    syn_sent,
    syn_received,
    established,
    fin_wait_1,
    fin_wait_2,
    close_wait,
    last_ack,
    closing,
    time_wait,
};

enum class tcp_reason : u8 { normal, reset, timeout, icmp };

const char* tcp_state_name(tcp_state state);
const char* tcp_reason_name(tcp_reason reason);

struct tcb;

// Any of them may be null, and any may yield.
struct tcp_upcalls {
    void (*r_upcall)(tcb&) = nullptr;                 // data or the end of the stream has arrived
    void (*t_upcall)(tcb&) = nullptr;                 // there is more room to send
    void (*s_upcall)(tcb&, tcp_state old) = nullptr;  // frees the block once it is closed
};

// A segment that has arrived, with the type of service of its datagram.
struct tcp_segment {
    tcp_hdr header;
    Packet data;
    u8 tos = 0;
};

struct tcp_reasm_entry : Record {
    tcp_segment segment;
};

constexpr u32 TCP_WINDOW_MAX = 65535;

struct tcb : ControlBlock {
    ipsock local;   // address 0: a listener on every address
    ipsock remote;  // zero in a listener
    tcp_state state = tcp_state::closed;
    tcp_reason reason = tcp_reason::normal;
    u8 icmp_type = 0;  // of the last error reported
    u8 icmp_code = 0;
    u8 tos = 0;

    struct {
        u32 una = 0;  // the oldest unacknowledged
        u32 nxt = 0;  // one past the highest sent
        u32 ptr = 0;  // the next to send; pulled back to retransmit
        u32 wl1 = 0;  // sequence and acknowledgement numbers of the last window update
        u32 wl2 = 0;
        u32 wnd = 0;
    } snd;
    u32 iss = 0;
    u32 mss = 0;  // never 0
    u32 cwind = 0;
    u32 ssthresh = TCP_WINDOW_MAX;
    u32 dupacks = 0;
    u32 resent = 0;  // bytes
    Packet sndq;     // from snd.una on
    u32 sndcnt = 0;  // sndq, and our SYN and FIN until they are acknowledged

    struct {
        u32 nxt = 0;
        u32 wnd = 0;
    } rcv;
    u32 irs = 0;
    u32 rxagain = 0;  // bytes received twice, or outside the window
    Packet rcvq;
    List<tcp_reasm_entry> reassembly;  // what came early, by sequence number

    bool force = false;    // a segment is due even without data
    bool clone = false;    // a server's listener, or a connection that one made
    bool retran = false;   // a retransmission is in progress
    bool active = false;   // we called
    bool synack = false;   // our SYN has been acknowledged
    bool congest = false;  // the congestion flag of the last datagram

    timer rexmit;  // also ends Time wait
    u16 backoff = 0;
    rtt_estimate rtt;
    bool rtt_run = false;  // the segment that ends at rtt_seq has been timed since rtt_time
    u32 rtt_seq = 0;
    i64 rtt_time = 0;
    i64 idle_since = 0;

    // The user timeout of RFC 9293 3.10.8: the connection is given up once what waits to be sent or acknowledged has
    // had no byte taken for so long, whether the peer is gone or only keeps its window shut. 0: never.
    i64 user_timeout = 0;
    timer untaken;  // runs while the user timeout is set and something waits

    u32 window = 0;  // the user's: how much may wait in rcvq, and in sndq
    tcp_upcalls upcalls;
    Handle<Record> user;
};

extern u16 tcp_window_default;
extern u16 tcp_mss_default;
extern i32 tcp_irtt_default;
extern bool tcp_timer_linear;
extern bool tcp_syndata_on;
extern bool tcp_trace_on;

enum tcp_counter : size_t {
    tcpRtoAlgorithm = 1,
    tcpRtoMin,
    tcpRtoMax,
    tcpMaxConn,
    tcpActiveOpens,
    tcpPassiveOpens,
    tcpAttemptFails,
    tcpEstabResets,
    tcpCurrEstab,
    tcpInSegs,
    tcpOutSegs,
    tcpRetransSegs,
    tcpInErrs = 14,
    tcpOutRsts,
};
extern std::array<mib_slot, tcpOutRsts + 1> tcp_mib;

// The one last found or made comes first.
extern List<tcb> tcp_list;

tcb* tcp_tcb_find(ipsock local, ipsock remote);
// The block with this identifier, if there is one.
tcb* tcp_conn_valid(u32 id);

void tcp_state_change(tcb& conn, tcp_state state);
void tcp_close_self(tcb& conn, tcp_reason reason);

// What earlier connections have learned about the way to a host.
struct tcp_rtt_entry {
    u32 address = 0;  // 0: unused
    rtt_estimate rtt;
};
extern std::array<tcp_rtt_entry, 16> tcp_rtt_cache;

const rtt_estimate* tcp_rtt_cache_find(u32 address);
void tcp_rtt_cache_update(u32 address, i64 rtt);

}  // namespace zav
