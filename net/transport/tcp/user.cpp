// The user calls.
#include <algorithm>

#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

using enum tcp_state;

// A peer may challenge a reset, and believe only the answer to that (RFC 5961).
constexpr i64 CHALLENGE_WAIT_MS = 200;

void change_and_send(Handle<tcb> conn, tcp_state state)
{
    tcp_state_change(*conn, state);
    if (conn)
        tcp_send_segments(*conn);
}

void call_remote(tcb& conn)
{
    conn.active = true;
    tcp_init_iss(conn);
    change_and_send(&conn, syn_sent);
}

void send_fin(tcb& conn, tcp_state state)
{
    ++conn.sndcnt;
    tcp_watch_untaken(conn, false);
    change_and_send(&conn, state);
}

bool may_send(tcp_state state)
{
    return state == listen || state == syn_sent || state == syn_received || state == established || state == close_wait;
}

bool stream_has_ended(tcp_state state)
{
    return state == closed || state == close_wait || state == last_ack || state == closing || state == time_wait;
}

// A segment from the peer to which a reset that it will believe is the answer.
tcp_segment pretext_for_reset(const tcb& conn)
{
    if (conn.state == syn_received && conn.snd.nxt == conn.iss)
        return {.header = {.seq = conn.irs, .flags = {.syn = true}}, .tos = conn.tos};
    return {.header = {.ack = conn.snd.nxt + conn.snd.wnd - 1, .flags = {.ack = true}}, .tos = conn.tos};
}

// Our SYN ACK is out, and the caller may have had it or not.
bool syn_ack_sent(const tcb& conn)
{
    return conn.state == syn_received && conn.snd.nxt != conn.iss;
}

}  // namespace

tcb* tcp_conn_open(const tcp_open_request& request)
{
    // The wait comes first, so that what the search finds still holds.
    HeapPtr<tcb> fresh = mem_new_wait<tcb>();
    Handle<tcb> conn = tcp_tcb_find(request.local, request.remote);
    if (conn && conn->state != listen)
        return nullptr;
    if (!conn)
        conn = &tcp_tcb_new(std::move(fresh), request.local, request.remote);

    conn->user = request.user;
    conn->window = conn->rcv.wnd = tcp_window_default;
    conn->snd.wnd = 1;  // enough for the SYN
    conn->upcalls = request.upcalls;
    conn->clone = request.mode == tcp_mode::server;
    if (request.mode == tcp_mode::active)
        call_remote(*conn);
    else
        tcp_state_change(*conn, listen);
    return conn;
}

bool tcp_conn_send(tcb& conn, Packet data)
{
    if (!may_send(conn.state))
        return false;
    conn.sndcnt += static_cast<u32>(buf_packet_len(data));
    tcp_queue_data(conn.sndq, std::move(data));
    tcp_watch_untaken(conn, false);
    if (conn.state == listen && conn.remote != ipsock{})
        call_remote(conn);
    else
        tcp_send_segments(conn);
    return true;
}

bool tcp_peer_closed(const tcb& conn)
{
    return stream_has_ended(conn.state);
}

std::optional<Packet> tcp_conn_recv(tcb& conn)
{
    const auto count = static_cast<u32>(buf_packet_len(conn.rcvq));
    if (count == 0)
        return stream_has_ended(conn.state) ? std::optional(Packet()) : std::nullopt;

    Packet data = std::move(conn.rcvq);
    const bool was_shut = conn.rcv.wnd == 0;
    conn.rcv.wnd += count;
    if (was_shut)
        tcp_send_ack(conn);
    return data;
}

void tcp_conn_close(tcb& conn)
{
    switch (conn.state) {
    case listen:
    case syn_sent:
        return tcp_close_self(conn, tcp_reason::normal);
    case syn_received:
    case established:
        return send_fin(conn, fin_wait_1);
    case close_wait:
        return send_fin(conn, last_ack);
    default:
        return;
    }
}

void tcp_conn_reset(tcb& conn)
{
    tcp_conn_abort(conn, tcp_reason::reset);
}

void tcp_conn_abort(tcb& conn, tcp_reason reason)
{
    if (syn_ack_sent(conn))
        tcp_reset_synchronized(conn);
    else if (conn.state != listen && conn.state != syn_sent)
        tcp_reset_reply(conn.local, conn.remote, pretext_for_reset(conn));
    tcp_close_self(conn, reason);
}

void tcp_conn_free(tcb& conn)
{
    tcp_list.erase(conn);
}

void tcp_watch_untaken(tcb& conn, bool taken)
{
    if (conn.user_timeout == 0)
        return;
    if (conn.sndcnt == 0)
        timer_stop(conn.untaken);
    else if (taken || !timer_running(conn.untaken))
        timer_start(conn.untaken, conn.user_timeout);
}

void tcp_conn_user_timeout(tcb& conn, i64 ms)
{
    conn.user_timeout = std::max<i64>(ms, 0);
    timer_stop(conn.untaken);
    tcp_watch_untaken(conn, true);
}

void tcp_conn_kick(tcb& conn)
{
    conn.force = true;
    tcp_rexmit_timer(conn);
}

unsigned tcp_kick_remote(u32 address)
{
    unsigned kicked = 0;
    for (const Handle<tcb>& conn : tcp_list.surviving()) {
        if (conn->remote.address == address) {
            tcp_conn_kick(*conn);
            ++kicked;
        }
    }
    return kicked;
}

void tcp_reset_every()
{
    const bool connected = tcp_list.find_if([](const tcb& conn) { return conn.state != listen; });
    for (const Handle<tcb>& conn : tcp_list.surviving())
        tcp_conn_reset(*conn);
    if (connected)
        proc_pause(CHALLENGE_WAIT_MS);
    else
        proc_yield();
}

}  // namespace zav
