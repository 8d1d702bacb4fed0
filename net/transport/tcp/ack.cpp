// What an acknowledgement does to the sending side: windows, congestion control (RFC 2001) and the round-trip time.
#include <algorithm>

#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

constexpr u32 DUPACKS_FOR_LOSS = 3;

void set_cwind(tcb& conn, u32 size)
{
    conn.cwind = std::min(size, TCP_WINDOW_MAX);
}

// Takes the window from a segment unless it is older than the one that set it last, so that a
// reordered segment cannot bring back an outdated window. With wl1 100 and wl2 50, a segment with
// seq 100 and ack 49 is ignored, and one with ack 50 counts.
void update_send_window(tcb& conn, const tcp_hdr& header)
{
    const bool newer =
        tcp_seq_gt(header.seq, conn.snd.wl1) || (header.seq == conn.snd.wl1 && tcp_seq_ge(header.ack, conn.snd.wl2));
    if (!newer)
        return;
    if (conn.snd.wnd == 0 && header.window != 0)
        conn.snd.ptr = conn.snd.una;  // the probe was probably refused
    conn.snd.wnd = header.window;
    conn.snd.wl1 = header.seq;
    conn.snd.wl2 = header.ack;
}

// Shrinks the window to one segment and moves `ptr` back to the oldest unacknowledged byte, so
// that the lost segment goes out alone; then sending resumes where it was. With cwind 8000 and mss
// 1000, ssthresh becomes 4000 and cwind ends at 4000 + 3 * 1000 = 7000.
void fast_retransmit(tcb& conn)
{
    conn.ssthresh = tcp_half_cwind(conn);
    conn.cwind = conn.mss;
    const u32 resume_at = std::exchange(conn.snd.ptr, conn.snd.una);
    tcp_send_segments(conn);
    conn.snd.ptr = resume_at;
    set_cwind(conn, conn.ssthresh + DUPACKS_FOR_LOSS * conn.mss);
}

// Each one stands for a segment that has left the network.
void take_duplicate(tcb& conn)
{
    if (++conn.dupacks == DUPACKS_FOR_LOSS)
        fast_retransmit(conn);
    else if (conn.dupacks > DUPACKS_FOR_LOSS)
        set_cwind(conn, conn.cwind + conn.mss);
}

void open_cwind(tcb& conn, u32 acked)
{
    // New data acknowledged ends the recovery, so the inflation by duplicates is taken back.
    if (std::exchange(conn.dupacks, 0) >= DUPACKS_FOR_LOSS)
        conn.cwind = std::min(conn.cwind, conn.ssthresh);
    // Also keeps the subtraction below from wrapping, as cwind is now less than the peer's window.
    if (conn.cwind >= conn.snd.wnd || conn.retran)
        return;
    const bool slow_start = conn.cwind < conn.ssthresh;
    // With mss 1000, slow start adds up to 1000 per acknowledgement; past ssthresh, at cwind 4000,
    // it adds 1000 * 1000 / 4000 = 250.
    const u32 increment = slow_start ? std::min(acked, conn.mss) : conn.mss * conn.mss / conn.cwind;
    conn.cwind += std::min(increment, conn.snd.wnd - conn.cwind);
}

void sample_rtt(tcb& conn, u32 ack)
{
    if (!conn.rtt_run || tcp_seq_lt(ack, conn.rtt_seq))
        return;
    conn.rtt_run = false;
    if (conn.retran)
        return;  // nobody knows which copy was acknowledged (Karn)
    const i64 rtt = pc_clock_ms() - conn.rtt_time;
    rtt_update(conn.rtt, rtt);
    tcp_rtt_cache_update(conn.remote.address, rtt);
    conn.backoff = 0;
}

// Gives the number of sequence numbers acknowledged, our SYN left out.
u32 release_acknowledged(tcb& conn, u32 ack)
{
    u32 acked = ack - std::exchange(conn.snd.una, ack);
    conn.sndcnt -= acked;
    tcp_watch_untaken(conn, true);
    // Our SYN uses a sequence number and is counted in `sndcnt`, but is no byte of `sndq`. The
    // first acknowledgement therefore removes one byte less from the queue.
    if (!std::exchange(conn.synack, true))
        --acked;
    buf_skip(conn.sndq, acked);

    timer_stop(conn.rexmit);
    if (conn.snd.una != conn.snd.nxt)
        timer_start(conn.rexmit);
    else
        conn.idle_since = pc_clock_ms();
    // After a step back to resend, `ptr` may lie before what has just been acknowledged and
    // released.
    if (tcp_seq_lt(conn.snd.ptr, conn.snd.una))
        conn.snd.ptr = conn.snd.una;
    conn.retran = false;
    return acked;
}

}  // namespace

u32 tcp_half_cwind(const tcb& conn)
{
    return std::max(conn.cwind / 2, conn.mss);
}

void tcp_ack_update(tcb& conn, const tcp_segment& segment)
{
    const u32 ack = segment.header.ack;
    // Acknowledges something that was never sent, so nothing in the segment is used.
    if (tcp_seq_gt(ack, conn.snd.nxt)) {
        conn.force = true;
        return;
    }
    update_send_window(conn, segment.header);
    if (ack == conn.snd.una && tcp_seq_length(segment) == 0)
        return take_duplicate(conn);
    if (!tcp_seq_gt(ack, conn.snd.una))
        return;

    // These two must run before release_acknowledged, which advances `una` and clears `retran`;
    // both look at `retran` to leave out acknowledgements of resent data.
    open_cwind(conn, ack - conn.snd.una);
    sample_rtt(conn, ack);
    const bool more_room = release_acknowledged(conn, ack) > 0;
    const bool user_sends = conn.state == tcp_state::established || conn.state == tcp_state::close_wait;
    if (more_room && user_sends && conn.upcalls.t_upcall)
        conn.upcalls.t_upcall(conn);
}

}  // namespace zav
