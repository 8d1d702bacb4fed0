// Stream sockets of the Internet family: each stands for a TCP connection or listener.
#include "net/inet/route.h"
#include "net/transport/sock/internet.h"
#include "net/transport/tcp/tcp.h"

namespace zav {
namespace {

constexpr u32 LEAN_SEND_LIMIT = 2048;

tcb* connection_of(const sock& s)
{
    return s.pcb.as<tcb>();
}

sock* socket_of(const tcb& conn)
{
    return conn.user.as<sock>();
}

void sock_up_tcp_data(tcb& conn)
{
    sock_wake(socket_of(conn));
}

void sock_up_tcp_discard(tcb& conn)
{
    tcp_conn_recv(conn);
}

void stop_receiving(tcb& conn)
{
    conn.upcalls.r_upcall = sock_up_tcp_discard;
    sock_up_tcp_discard(conn);
}

void connection_ended(tcb& conn)
{
    if (sock* s = socket_of(conn)) {
        s->close_reason = static_cast<u8>(conn.reason);
        s->timed_out = s->timed_out || conn.reason == tcp_reason::timeout;
        s->icmp_type = conn.icmp_type;
        s->icmp_code = conn.icmp_code;
        // The peer has been told that all of it arrived, so a slow reader must still get it.
        if (conn.reason == tcp_reason::normal)
            buf_append_chain(s->input, std::move(conn.rcvq));
        proc_signal(s);
    }
    tcp_conn_free(conn);
}

// Takes its socket from the half-open connection that has been silent longest, so that forged SYNs cannot keep
// real callers out.
void evict_half_open()
{
    tcb* victim = tcp_longest_silent([](const tcb& conn) { return conn.user && tcp_half_open(conn); });
    if (!victim)
        return;
    const Socket taken = socket_of(*victim);
    tcp_conn_abort(*victim, tcp_reason::timeout);
    sock_close(taken);
    if (taken)
        proc_yield();  // a process that has it as its input lets go only as it ends
}

void connection_arrived(Handle<tcb> conn)
{
    const Socket listener = socket_of(*conn);
    const auto new_socket = [&] {
        return listener && conn ? sock_incoming(*listener, conn->clone, *conn, conn->local, conn->remote) : nullptr;
    };

    conn->user = nullptr;
    sock* s = new_socket();
    if (!s) {
        evict_half_open();
        s = new_socket();
    }
    if (s) {
        conn->user = s;
        sock_wake(listener);
    } else if (conn) {
        tcp_conn_reset(*conn);
    }
}

void sock_up_tcp_state(tcb& conn, tcp_state old)
{
    if (conn.state == tcp_state::closed)
        connection_ended(conn);
    else if (conn.state == tcp_state::syn_received && old == tcp_state::listen)
        connection_arrived(&conn);
    else if (sock* s = socket_of(conn))
        proc_signal(s);
}

// False if the connection exists already.
bool open_connection(const Socket& s, ipsock remote, tcp_mode mode)
{
    tcb* conn = tcp_conn_open({.local = sock_local_ip(s),
                               .remote = remote,
                               .mode = mode,
                               .upcalls = {sock_up_tcp_data, sock_up_tcp_data, sock_up_tcp_state},
                               .user = s.get()});
    if (!conn)
        return false;
    if (!s) {  // closed during a wait for memory
        tcp_conn_reset(*conn);
        return false;
    }
    s->pcb = conn;
    return true;
}

bool tcp_listen(sock& s, bool server)
{
    // Opening would take the port from the socket that listens there.
    if (tcp_tcb_find(sock_local_ip(&s), {}))
        return sock_refuse(SOCK_IN_USE);
    return open_connection(&s, {}, server ? tcp_mode::server : tcp_mode::passive) || sock_refuse(SOCK_IN_USE);
}

bool connecting(const tcb* conn)
{
    return conn && (conn->state == tcp_state::syn_sent || conn->state == tcp_state::syn_received);
}

bool tcp_connect(Socket s)
{
    const ipsock remote = sock_peer_ip(s);
    if (ipsock& local = std::get<ipsock>(*s->local); local.address == 0)
        local.address = ip_source_for(remote.address);
    if (!open_connection(s, remote, tcp_mode::active))
        return sock_refuse(SOCK_REFUSED);
    while (connecting(connection_of(*s))) {
        if (!sock_wait(s))
            return false;
    }
    return s->pcb || sock_refuse(SOCK_REFUSED);
}

long tcp_receive(Socket s, Packet& data, sock_addr*)
{
    do {
        tcb* conn = connection_of(*s);
        if (!conn || conn->upcalls.r_upcall == sock_up_tcp_discard)
            return sock_fail(SOCK_NOT_CONNECTED);
        if (std::optional<Packet> arrived = tcp_conn_recv(*conn)) {
            data = std::move(*arrived);
            return static_cast<long>(buf_packet_len(data));
        }
    } while (sock_wait(s));
    return -1;
}

// Senders that filled the heap would leave no buffer for the acknowledgements that they wait for.
// There is always room for two segments: the peer may delay its acknowledgement of a single one (RFC 1122).
bool queue_is_full(const tcb& conn)
{
    return conn.sndcnt > std::max<size_t>(conn.window, size_t{2} * conn.mss) ||
           (conn.sndcnt > LEAN_SEND_LIMIT && !mem_plenty());
}

long tcp_send(Socket s, Packet data, const sock_addr*)
{
    const auto length = static_cast<long>(buf_packet_len(data));
    const Handle<tcb> conn = connection_of(*s);
    if (!conn || !tcp_conn_send(*conn, std::move(data)))
        return sock_fail(SOCK_NOT_CONNECTED);
    while (conn && queue_is_full(*conn)) {
        if (!sock_wait(s))
            return -1;
    }
    return conn ? length : sock_fail(SOCK_NOT_CONNECTED);
}

void tcp_shutdown(Socket s, sock_how how)
{
    tcb& conn = *connection_of(*s);
    switch (how) {
    case sock_how::receiving:
        return stop_receiving(conn);
    case sock_how::sending:
        return tcp_conn_close(conn);
    case sock_how::both:
        return tcp_conn_reset(conn);
    }
}

// The connection lives on without its socket until all has been delivered.
void tcp_close(sock& s)
{
    tcb* conn = connection_of(s);
    if (!conn)
        return;
    conn->user = nullptr;
    stop_receiving(*conn);
    tcp_conn_close(*conn);
}

long tcp_qlen(const sock& s, sock_direction direction)
{
    const tcb& conn = *connection_of(s);
    return static_cast<long>(direction == sock_direction::input ? buf_packet_len(s.input) + buf_packet_len(conn.rcvq)
                                                                : buf_packet_len(s.output) + conn.sndcnt);
}

bool tcp_kick(sock& s)
{
    tcp_conn_kick(*connection_of(s));
    return true;
}

void tcp_user_timeout(sock& s, i64 ms)
{
    tcp_conn_user_timeout(*connection_of(s), ms);
}

void tcp_time_out(sock& s)
{
    tcp_conn_abort(*connection_of(s), tcp_reason::timeout);
}

}  // namespace

const sock_protocol sock_tcp = {
    .type = sock_type::tcp,
    .name = "TCP",
    .family = sock_family::internet,
    .kind = sock_kind::stream,
    .eol = "\r\n",
    .listen = tcp_listen,
    .connect = tcp_connect,
    .receive = tcp_receive,
    .send = tcp_send,
    .shutdown = tcp_shutdown,
    .close = tcp_close,
    .qlen = tcp_qlen,
    .kick = tcp_kick,
    .user_timeout = tcp_user_timeout,
    .time_out = tcp_time_out,
    .peer_ended = [](const sock& s) { return tcp_peer_closed(*connection_of(s)); },
    .state_text = [](const sock& s) { return tcp_state_name(connection_of(s)->state); },
    .reason_text = [](const sock& s) { return tcp_reason_name(static_cast<tcp_reason>(s.close_reason)); },
};

}  // namespace zav
