// Local sockets: pipes within the station. The console's keyboards and screens are made of them.

#include "net/transport/sock/protocol.h"

namespace zav {

namespace {

constexpr long DATAGRAM_LIMIT = 5;

struct sock_pipe : ControlBlock {
    Socket peer;
    Packet stream;
    PacketQueue datagrams;
    bool close_when_drained = false;
};

sock_pipe& pipe_of(const sock& s)
{
    return *s.pcb.as<sock_pipe>();
}

bool is_stream(const sock& s)
{
    return s.protocol->kind == sock_kind::stream;
}

// Bytes or datagrams.
long queued(const sock& s)
{
    return static_cast<long>(is_stream(s) ? buf_packet_len(pipe_of(s).stream) : buf_queue_len(pipe_of(s).datagrams));
}

bool full(const sock& s)
{
    return queued(s) >= (is_stream(s) ? SOCK_LOCAL_LIMIT : DATAGRAM_LIMIT);
}

bool local_open(sock& s, u8 /*ip_protocol*/)
{
    s.pcb = mem_new_wait<sock_pipe>().release();
    pipe_of(s).peer = &s;
    return true;
}

long local_receive(Socket s, Packet& data, sock_addr* /*from*/)
{
    while (queued(*s) == 0) {
        if (!pipe_of(*s).peer)
            return sock_fail(SOCK_NOT_CONNECTED);
        if (!sock_wait(s))
            return -1;
    }
    sock_pipe& pipe = pipe_of(*s);
    data = is_stream(*s) ? std::move(pipe.stream) : buf_queue_take(pipe.datagrams);
    proc_signal(s);
    if (pipe.close_when_drained && queued(*s) == 0)
        sock_close(s);
    return static_cast<long>(buf_packet_len(data));
}

long local_send(Socket s, Packet data, const sock_addr* /*to*/)
{
    const Socket peer = pipe_of(*s).peer;
    if (!peer)
        return sock_fail(SOCK_NOT_CONNECTED);
    // The network and timer processes do not wait for a reader, so what they write must not pile up.
    if (proc_current->never_blocks && full(*peer))
        return sock_fail(SOCK_WOULD_BLOCK);

    const auto length = static_cast<long>(buf_packet_len(data));
    if (is_stream(*peer))
        buf_append_chain(pipe_of(*peer).stream, std::move(data));
    else
        buf_queue_add(pipe_of(*peer).datagrams, std::move(data));
    proc_signal(peer);

    while (peer && full(*peer)) {
        if (!sock_wait(s, peer))
            return -1;
    }
    return peer ? length : sock_fail(SOCK_NOT_CONNECTED);
}

void local_shutdown(Socket s, sock_how /*how*/)
{
    if (queued(*s) > 0)
        pipe_of(*s).close_when_drained = true;
    else
        sock_close(s);
}

void local_close(sock& s)
{
    if (const HeapPtr<sock_pipe> pipe(s.pcb.as<sock_pipe>()); pipe)
        proc_signal(pipe->peer);
}

long local_qlen(const sock& s, sock_direction direction)
{
    const bool input = direction == sock_direction::input;
    const sock* holder = input ? &s : pipe_of(s).peer.get();
    if (!holder)
        return sock_fail(SOCK_NOT_CONNECTED);
    return queued(*holder) + (is_stream(s) ? static_cast<long>(buf_packet_len(input ? s.input : s.output)) : 0);
}

constexpr sock_protocol local_protocol(sock_type type, const char* name, sock_kind kind)
{
    return {.type = type,
            .name = name,
            .family = sock_family::local,
            .kind = kind,
            .open = local_open,
            .receive = local_receive,
            .send = local_send,
            .shutdown = local_shutdown,
            .close = local_close,
            .qlen = local_qlen};
}

}  // namespace

const sock_protocol sock_local_stream = local_protocol(sock_type::local_stream, "Loc St", sock_kind::stream);
const sock_protocol sock_local_datagram = local_protocol(sock_type::local_datagram, "Loc Dg", sock_kind::datagram);

std::optional<std::pair<OwnedSocket, OwnedSocket>> sock_pair_create(sock_kind kind)
{
    OwnedSocket one = sock_create(sock_family::local, kind);
    OwnedSocket other = sock_create(sock_family::local, kind);
    if (!one || !other)
        return std::nullopt;
    pipe_of(*one).peer = other.get();
    pipe_of(*other).peer = one.get();
    return std::pair(std::move(one), std::move(other));
}

void sock_mem_squeeze(mem_pressure /*level*/)
{
    for (const Socket& s : sock_all()) {
        if (s->protocol == &sock_local_stream && s->pcb)
            buf_compact(pipe_of(*s).stream);
    }
}

}  // namespace zav
