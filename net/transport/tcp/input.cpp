// Segment arrival: the state machine of RFC 793, section 3.9.
// A function that takes a Handle calls up to the user, and the connection may be gone when it returns.
#include <algorithm>

#include "kernel/bytes.h"
#include "net/inet/route.h"
#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

using enum tcp_state;
using Connection = const Handle<tcb>&;

constexpr i64 TIME_WAIT_MS = 30'000;
// All that an ICMP error is sure to quote of a segment: the ports and the sequence number.
constexpr size_t QUOTED_SIZE = 8;

// Gives false, which is "go no further" in the steps below.
bool reject(const tcb& conn, const tcp_segment& segment)
{
    tcp_reset_reply(conn.local, conn.remote, segment);
    return false;
}

bool acknowledges_syn(const tcb& conn, const tcp_hdr& header)
{
    return tcp_seq_gt(header.ack, conn.iss) && !tcp_seq_gt(header.ack, conn.snd.nxt);
}

bool precedence_differs(const tcb& conn, const tcp_segment& segment)
{
    return ip_tos_precedence(segment.tos) != ip_tos_precedence(conn.tos);
}

void tell_reader(Connection conn)
{
    if (conn && conn->upcalls.r_upcall)
        conn->upcalls.r_upcall(*conn);
}

void enter_time_wait(tcb& conn)
{
    timer_start(conn.rexmit, TIME_WAIT_MS);
    tcp_state_change(conn, time_wait);
}

// Forgets a caller that has thought better of it.
void listen_again(tcb& conn)
{
    timer_stop(conn.rexmit);
    conn.reassembly.clear();
    conn.remote = {};
    conn.sndcnt = static_cast<u32>(buf_packet_len(conn.sndq));
    conn.retran = conn.rtt_run = false;
    conn.backoff = 0;
    tcp_state_change(conn, listen);
}

void take_reset(tcb& conn)
{
    if (conn.state == syn_received && !conn.clone && !conn.active)
        listen_again(conn);
    else
        tcp_close_self(conn, tcp_reason::reset);
}

// False if the segment has been dealt with.
bool take_ack(Connection conn, const tcp_segment& segment)
{
    const tcp_state state = conn->state;
    if (state == syn_received && !acknowledges_syn(*conn, segment.header))
        return reject(*conn, segment);
    if (state == time_wait) {
        timer_start(conn->rexmit);
        return true;
    }

    tcp_ack_update(*conn, segment);
    if (!conn)
        return false;
    const bool fin_acknowledged = conn->sndcnt == 0;
    if (state == syn_received)
        tcp_state_change(*conn, established);
    else if (state == fin_wait_1 && fin_acknowledged)
        tcp_state_change(*conn, fin_wait_2);
    else if (state == closing && fin_acknowledged)
        enter_time_wait(*conn);
    else if (state == last_ack && fin_acknowledged)
        tcp_close_self(*conn, tcp_reason::normal);
    return conn && conn->state != closed;
}

void take_data(Connection conn, tcp_segment& segment)
{
    if (conn->state != established && conn->state != fin_wait_1 && conn->state != fin_wait_2)
        return;
    conn->force = true;
    // With memory running low, a connection must get rid of what it holds first. The peer will try again.
    if ((conn->rcvq || conn->sndq) && !tcp_find_memory()) {
        segment.header.flags.fin = false;
        return;
    }
    conn->rcv.nxt += tcp_data_length(segment);
    conn->rcv.wnd -= tcp_data_length(segment);
    tcp_queue_data(conn->rcvq, std::move(segment.data));
    tell_reader(conn);
}

void take_fin(Connection conn)
{
    conn->force = true;
    switch (conn->state) {
    case established:
        ++conn->rcv.nxt;
        tcp_state_change(*conn, close_wait);
        break;
    case fin_wait_1:
        ++conn->rcv.nxt;
        tcp_state_change(*conn, closing);
        break;
    case fin_wait_2:
        ++conn->rcv.nxt;
        enter_time_wait(*conn);
        break;
    default:
        break;
    }
    tell_reader(conn);
}

// A segment that continues the stream. False if nothing more is to be done, not even output.
bool take_in_order(Connection conn, tcp_segment& segment)
{
    const auto& flags = segment.header.flags;
    if (flags.rst) {
        take_reset(*conn);
        return false;
    }
    if (flags.syn || precedence_differs(*conn, segment))
        return reject(*conn, segment);
    if (!flags.ack)
        return true;
    if (!take_ack(conn, segment))
        return false;
    if (tcp_data_length(segment) > 0)
        take_data(conn, segment);
    if (conn && flags.fin)
        take_fin(conn);
    return conn != nullptr;
}

// Tells the sender of a segment outside the window where we stand.
void answer_stray(Connection conn, const tcp_segment& segment)
{
    const tcp_hdr& header = segment.header;
    if (header.flags.rst)
        return;
    // Our SYN goes again only to a peer that has not had it. Two ends that both answered with theirs, after calling
    // each other or after a forged SYN, would never stop. A peer that acknowledges ours with its own SYN again, as
    // Linux does when both ends call at once, has opened the connection.
    if (conn->state == syn_received) {
        const bool syn_again = header.flags.syn && header.seq == conn->irs;
        if (!header.flags.ack)
            conn->snd.ptr = conn->snd.una;
        else if (!acknowledges_syn(*conn, header))
            return tcp_reset_reply(conn->local, conn->remote, segment);
        else if (syn_again && !take_ack(conn, segment))
            return;
    }
    tcp_send_ack(*conn);
}

// Every state in which the peer's SYN has come.
void arrive_synchronized(Connection conn, tcp_segment& segment)
{
    if (!tcp_trim_segment(*conn, segment))
        return answer_stray(conn, segment);
    if (segment.header.seq != conn->rcv.nxt && tcp_seq_length(segment) > 0) {
        tcp_reasm_add(*conn, std::move(segment));
        return tcp_send_ack(*conn);
    }

    if (!take_in_order(conn, segment))
        return;
    while (std::optional<tcp_segment> waiting = tcp_reasm_take(*conn)) {
        if (!take_in_order(conn, *waiting))
            return;
    }
    tcp_send_segments(*conn);
}

void tcp_take_syn(tcb& conn, const tcp_segment& segment)
{
    const tcp_hdr& header = segment.header;
    conn.force = true;
    if (ip_tos_precedence(segment.tos) > ip_tos_precedence(conn.tos))
        conn.tos = segment.tos;
    conn.irs = conn.snd.wl1 = header.seq;
    conn.rcv.nxt = header.seq + 1;
    conn.snd.wnd = header.window;
    if (header.mss != 0)
        conn.mss = std::min<u32>(header.mss, TCP_MSS_MAX);
    if (const u32 mtu = route_mtu_to(conn.remote.address)) {
        constexpr u32 HEADERS = IP_HDR_SIZE + TCP_HDR_SIZE;
        conn.cwind = conn.mss = std::min(conn.mss, mtu > HEADERS ? mtu - HEADERS : 1);
    }
    if (const rtt_estimate* known = tcp_rtt_cache_find(conn.remote.address))
        conn.rtt = *known;
}

// Enters the state to which a SYN has led, answers it, and takes whatever came with it.
void synchronize(Connection conn, tcp_state state, tcp_segment& segment)
{
    tcp_state_change(*conn, state);
    if (!conn)
        return;
    if (tcp_seq_length(segment) > 1)
        arrive_synchronized(conn, segment);
    else
        tcp_send_segments(*conn);
}

void arrive_in_syn_sent(Connection conn, tcp_segment& segment)
{
    const auto& flags = segment.header.flags;
    if (flags.ack && !acknowledges_syn(*conn, segment.header))
        return tcp_reset_reply(conn->local, conn->remote, segment);
    if (flags.ack && flags.rst)
        return tcp_close_self(*conn, tcp_reason::reset);
    if (flags.ack && precedence_differs(*conn, segment))
        return tcp_reset_reply(conn->local, conn->remote, segment);
    if (flags.rst || !flags.syn)
        return;

    tcp_take_syn(*conn, segment);
    if (flags.ack)
        tcp_ack_update(*conn, segment);
    synchronize(conn, flags.ack ? established : syn_received, segment);
}

// A block with the server's settings, for one caller. Null when memory is short.
tcb* clone_listener(const tcb& server)
{
    tcp_make_room();
    HeapPtr<tcb> fresh = mem_new<tcb>();
    if (!fresh)
        return nullptr;
    tcb& conn = tcp_tcb_new(std::move(fresh), server.local, server.remote);
    conn.state = listen;
    conn.clone = true;
    conn.mss = conn.cwind = server.mss;
    conn.rtt = server.rtt;
    conn.window = conn.rcv.wnd = server.window;
    conn.upcalls = server.upcalls;
    conn.user = server.user;
    return &conn;
}

void arrive_in_listen(tcb& listener, ipsock local, ipsock remote, bool congest, tcp_segment& segment)
{
    const auto& flags = segment.header.flags;
    if (flags.ack)
        return tcp_reset_reply(local, remote, segment);
    // A SYN from the very port that it calls is forged, and would set a server talking to itself.
    if (flags.rst || !flags.syn || remote == local)
        return;
    const Handle<tcb> conn = listener.clone ? clone_listener(listener) : &listener;
    if (!conn)
        return;

    conn->local = local;
    conn->remote = remote;
    conn->congest = congest;
    tcp_take_syn(*conn, segment);
    tcp_init_iss(*conn);
    synchronize(conn, syn_received, segment);
}

tcb* find_listener(ipsock local)
{
    for (const u32 address : {local.address, u32{0}}) {
        if (tcb* found = tcp_tcb_find({address, local.port}, {}); found && found->state == listen)
            return found;
    }
    return nullptr;
}

}  // namespace

void tcp_segment_arrival(iface*, const ip_hdr& ip, Packet data, bool broadcast)
{
    if (!data)
        return;
    ++tcp_mib[tcpInSegs].value;
    // A connection with no remote address would pass for a listener.
    if (broadcast || ip.source == 0)
        return;
    if (ip_checksum_chain(ip_pseudo_of(ip), data) != 0) {
        ++tcp_mib[tcpInErrs].value;
        return;
    }
    const std::optional<tcp_hdr> header = tcp_header_get(data);
    if (!header)
        return;

    tcp_segment segment{*header, std::move(data), ip.tos};
    const ipsock local{ip.dest, header->dest_port};
    const ipsock remote{ip.source, header->source_port};
    Handle<tcb> conn = tcp_tcb_find(local, remote);
    if (!conn && header->flags.syn)
        conn = find_listener(local);
    if (!conn || conn->state == closed)
        return tcp_reset_reply(local, remote, segment);
    if (conn->state == listen)
        return arrive_in_listen(*conn, local, remote, ip.congest, segment);

    conn->congest = ip.congest;
    if (conn->state == syn_sent)
        arrive_in_syn_sent(conn, segment);
    else
        arrive_synchronized(conn, segment);
}

void tcp_icmp_notify(const icmp_error& error, Packet quoted)
{
    const auto bytes = buf_pull_array<QUOTED_SIZE>(quoted);
    if (!bytes)
        return;
    tcb* conn = tcp_tcb_find({error.source, pc_get_be16(*bytes, 0)}, {error.dest, pc_get_be16(*bytes, 2)});
    if (!conn || !tcp_seq_within(pc_get_be32(*bytes, 4), conn->snd.una, conn->snd.nxt))
        return;

    if (error.type == ICMP_QUENCH) {
        conn->cwind = tcp_half_cwind(*conn);
    } else if (error.type == ICMP_UNREACHABLE || error.type == ICMP_TIME_EXCEEDED) {
        conn->icmp_type = error.type;
        conn->icmp_code = error.code;
    }
}

}  // namespace zav
