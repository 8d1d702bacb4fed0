// Raw sockets: each sends datagrams of one IP protocol, and gets a copy of every one that arrives.
#include "net/inet/ip.h"
#include "net/transport/sock/internet.h"

namespace zav {
namespace {

ip_raw_listener& receiver_of(const sock& s)
{
    return *s.pcb.as<ip_raw_listener>();
}

void sock_up_rawip(ip_raw_listener& receiver)
{
    sock_wake(receiver.socket.as<sock>());
}

bool raw_open(sock& s, u8 ip_protocol)
{
    const NoSwitch pinned;
    ip_raw_listener& receiver = ip_raw_open(ip_protocol, sock_up_rawip);
    receiver.socket = &s;
    s.pcb = &receiver;
    return true;
}

long raw_receive(Socket s, Packet& data, sock_addr* from)
{
    do {
        if (!s->pcb)
            return sock_fail(SOCK_NOT_CONNECTED);
        Packet datagram = buf_queue_take(receiver_of(*s).queue);
        if (const std::optional<ip_hdr> ip = ip_hdr_decode(datagram)) {
            if (from)
                *from = ipsock{.address = ip->source};
            data = std::move(datagram);
            return static_cast<long>(buf_packet_len(data));
        }
    } while (sock_wait(s));
    return -1;
}

long raw_send(Socket s, Packet data, const sock_addr* to)
{
    const auto length = static_cast<long>(buf_packet_len(data));
    const ip_envelope envelope{sock_local_ip(s).address, std::get<ipsock>(*to).address, receiver_of(*s).protocol};
    return ip_originate(envelope, std::move(data)) ? length : sock_fail(SOCK_INVALID);
}

void raw_close(sock& s)
{
    ip_raw_close(receiver_of(s));
}

long raw_qlen(const sock& s, sock_direction direction)
{
    return direction == sock_direction::input ? static_cast<long>(buf_queue_len(receiver_of(s).queue)) : 0;
}

}  // namespace

const sock_protocol sock_raw_ip = {
    .type = sock_type::raw_ip,
    .name = "Raw IP",
    .family = sock_family::internet,
    .kind = sock_kind::raw,
    .open = raw_open,
    .receive = raw_receive,
    .send = raw_send,
    .close = raw_close,
    .qlen = raw_qlen,
};

}  // namespace zav
