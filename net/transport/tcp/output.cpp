// Sending segments, and sending them again.
#include <algorithm>

#include "net/inet/ip.h"
#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

constexpr i64 RTO_MIN_MS = 500;
constexpr i64 RTO_MAX_MS = INT32_MAX;
constexpr unsigned BACKOFF_MAX = 31;

void transmit(ipsock local, ipsock remote, u8 tos, tcp_hdr header, Packet data)
{
    // The headers must not wait for memory: the connection could be gone by then.
    const NoSwitch pinned;
    header.source_port = local.port;
    header.dest_port = remote.port;
    tcp_header_put(header, data, local.address, remote.address);
    ip_originate({.source = local.address, .dest = remote.address, .protocol = IP_PROTO_TCP, .tos = tos},
                 std::move(data));
}

i64 tcp_backoff_factor(unsigned backoff)
{
    backoff = std::min(backoff, BACKOFF_MAX);
    return tcp_timer_linear ? backoff + 1 : i64{1} << backoff;
}

// The floor comes before the back-off, or an estimate near 0 would never back off at all (RFC 6298, 5.5).
i64 retransmission_time(const tcb& conn)
{
    const i64 base = std::clamp<i64>(4 * conn.rtt.mdev + conn.rtt.srtt, RTO_MIN_MS, RTO_MAX_MS);
    return std::min(base * tcp_backoff_factor(conn.backoff), RTO_MAX_MS);
}

u32 in_flight(const tcb& conn)
{
    return conn.snd.ptr - conn.snd.una;
}

// How many sequence numbers the next segment may take up.
u32 sendable(const tcb& conn)
{
    const u32 sent = in_flight(conn);
    const u32 unsent = conn.sndcnt - sent;
    const u32 window = std::min(conn.snd.wnd, conn.cwind);
    if (!conn.synack && !tcp_syndata_on)
        return sent == 0 ? 1 : 0;
    if (sent == 0)
        return std::min({unsent, std::max(window, 1U), conn.mss});  // one byte probes a shut window
    if (sent >= window || mem_short())
        return 0;

    // While something is unacknowledged, only full segments go out, and the very last (RFC 896).
    const u32 size = std::min({unsent, window - sent, conn.mss});
    return size == conn.mss || (conn.state == tcp_state::fin_wait_1 && size == unsent) ? size : 0;
}

// A bare acknowledgement must fall into the peer's window to be heeded. That of snd.ptr would not while we
// retransmit or probe, and two ends in that plight would answer each other for ever.
u32 acceptable_seq(const tcb& conn)
{
    const u32 window_end = conn.snd.una + conn.snd.wnd;
    return conn.synack && tcp_seq_gt(conn.snd.nxt, window_end) ? window_end : conn.snd.nxt;
}

// Gives the segment `size` sequence numbers from snd.ptr on: our SYN, data, and our FIN after the last of it.
Packet fill_segment(const tcb& conn, tcp_hdr& header, size_t size)
{
    const size_t sent = in_flight(conn);
    const bool reaches_end = sent + size == conn.sndcnt;
    header.seq = conn.snd.ptr;
    header.flags.syn = !conn.synack && sent == 0;
    if (header.flags.syn) {
        header.mss = tcp_mss_default;
        --size;
    }

    const size_t offset = conn.synack || sent == 0 ? sent : sent - 1;
    header.flags.fin = offset + size > buf_packet_len(conn.sndq);
    if (header.flags.fin)
        --size;
    header.flags.psh = size > 0 && reaches_end;
    return size > 0 ? buf_dup_ref_reserved(conn.sndq, offset, size) : Packet();
}

void note_sent(tcb& conn, u32 size)
{
    conn.resent += std::min(size, conn.snd.nxt - conn.snd.ptr);
    conn.snd.ptr += size;
    if (tcp_seq_gt(conn.snd.ptr, conn.snd.nxt))
        conn.snd.nxt = conn.snd.ptr;

    timer_set(conn.rexmit, retransmission_time(conn));
    if (!timer_running(conn.rexmit))
        timer_start(conn.rexmit);
    if (!std::exchange(conn.rtt_run, true)) {
        conn.rtt_time = pc_clock_ms();
        conn.rtt_seq = conn.snd.ptr;
    }
}

void send_segment(tcb& conn, u32 size)
{
    tcp_hdr header{
        .seq = acceptable_seq(conn),
        .ack = conn.rcv.nxt,
        .window = static_cast<u16>(conn.rcv.wnd),
        .flags = {.congest = conn.congest, .ack = conn.state != tcp_state::syn_sent},
    };
    Packet data;
    if (size > 0) {
        data = fill_segment(conn, header, size);
        note_sent(conn, size);
    }
    conn.force = false;
    ++tcp_mib[conn.retran ? tcpRetransSegs : tcpOutSegs].value;
    transmit(conn.local, conn.remote, conn.tos, header, std::move(data));
}

}  // namespace

void tcp_send_segments(tcb& conn)
{
    if (conn.state == tcp_state::closed || conn.state == tcp_state::listen)
        return;
    // After a pause the way may have changed, so start slowly again. A bare acknowledgement need not read the clock.
    const bool idle = !timer_running(conn.rexmit) && conn.sndcnt > in_flight(conn);
    if (idle && pc_clock_ms() - conn.idle_since > conn.rtt.srtt)
        conn.cwind = conn.mss;

    for (u32 size = sendable(conn); size > 0 || conn.force; size = sendable(conn))
        send_segment(conn, size);
}

void tcp_send_ack(tcb& conn)
{
    conn.force = true;
    tcp_send_segments(conn);
}

void tcp_reset_reply(ipsock local, ipsock remote, const tcp_segment& segment)
{
    const tcp_hdr& cause = segment.header;
    if (cause.flags.rst)
        return;
    tcp_hdr reset{.flags = {.ack = !cause.flags.ack, .rst = true}};
    if (cause.flags.ack)
        reset.seq = cause.ack;
    else
        reset.ack = cause.seq + cause.flags.syn;
    ++tcp_mib[tcpOutRsts].value;
    transmit(local, remote, segment.tos, reset, Packet());
}

// The sequence number is the one that the peer expects next if it has our SYN, and the acknowledgement is the one
// that it waits for if it has not: it believes the reset in either case (RFC 9293 3.10.7.3, RFC 5961 3.2).
void tcp_reset_synchronized(const tcb& conn)
{
    ++tcp_mib[tcpOutRsts].value;
    transmit(conn.local, conn.remote, conn.tos,
             {.seq = conn.snd.nxt, .ack = conn.rcv.nxt, .flags = {.ack = true, .rst = true}}, Packet());
}

void tcp_rexmit_timer(tcb& conn)
{
    timer_stop(conn.rexmit);
    if (conn.state == tcp_state::time_wait)
        return tcp_close_self(conn, tcp_reason::normal);
    // There is no limit to the retries, except that the callers of a flood get none.
    if (tcp_half_open(conn) && tcp_flooded())
        return tcp_conn_abort(conn, tcp_reason::timeout);

    conn.retran = true;
    if (conn.backoff < UINT16_MAX)
        ++conn.backoff;
    conn.snd.ptr = conn.snd.una;
    conn.ssthresh = tcp_half_cwind(conn);
    conn.cwind = conn.mss;
    tcp_send_segments(conn);
}

}  // namespace zav
