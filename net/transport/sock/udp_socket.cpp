// Datagram sockets of the Internet family: each has a UDP endpoint from the time it is given a name.
#include "net/transport/sock/internet.h"
#include "net/transport/udp/udp.h"

namespace zav {
namespace {

// Relies on udp_bind having stored the socket in `user`.
void sock_up_udp(iface*, ucb& endpoint)
{
    sock_wake(endpoint.user.as<sock>());
}

bool udp_bind(sock& s)
{
    // Holds off a process switch until `user` is set: the endpoint has its upcall from the moment
    // it opens, and a datagram arriving in between would find no socket to wake.
    const NoSwitch pinned;
    ucb* endpoint = udp_ucb_open(sock_local_ip(&s), sock_up_udp);
    if (!endpoint)
        return sock_refuse(SOCK_IN_USE);
    endpoint->user = &s;
    s.pcb = endpoint;
    return true;
}

// Looks at `pcb` again after each wait, since the endpoint may have gone meanwhile. An empty
// datagram gives 0, which is a result and not an end. `from` may be null if the caller does not
// need the sender.
long udp_receive(Socket s, Packet& data, sock_addr* from)
{
    do {
        if (!s->pcb)
            return sock_fail(SOCK_NOT_CONNECTED);
        if (std::optional<udp_received> datagram = udp_datagram_recv(*s->pcb.as<ucb>())) {
            if (from)
                *from = datagram->sender;
            data = std::move(datagram->data);
            return static_cast<long>(buf_packet_len(data));
        }
    } while (sock_wait(s));
    return -1;
}

// Needs a destination of the Internet kind. The length is taken first because the data is moved
// away.
long udp_send(Socket s, Packet data, const sock_addr* to)
{
    const auto length = static_cast<long>(buf_packet_len(data));
    return udp_datagram_send(sock_local_ip(s), std::get<ipsock>(*to), std::move(data)) ? length
                                                                                       : sock_fail(SOCK_INVALID);
}

// A socket that was never bound has no endpoint to close.
void udp_close(sock& s)
{
    if (s.pcb)
        udp_ucb_close(*s.pcb.as<ucb>());
}

// Output is 0 since udp_send passes a datagram straight on and queues nothing here. Asking for
// input requires a bound socket.
long udp_qlen(const sock& s, sock_direction direction)
{
    return direction == sock_direction::input ? static_cast<long>(buf_queue_len(s.pcb.as<ucb>()->rcvq)) : 0;
}

}  // namespace

const sock_protocol sock_udp = {
    .type = sock_type::udp,
    .name = "UDP",
    .family = sock_family::internet,
    .kind = sock_kind::datagram,
    .bind = udp_bind,
    .receive = udp_receive,
    .send = udp_send,
    .close = udp_close,
    .qlen = udp_qlen,
};

}  // namespace zav
