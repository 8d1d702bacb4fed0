/*
 * Turns a socket into text according to what it has at the moment: a peer, a connection block in
 * `pcb`, or neither. State text needs `pcb` and reason text needs its absence, so for a valid
 * socket at most one of the two is non-null.
 */
#include "net/transport/sock/text.h"

#include "kernel/text.h"
#include "net/transport/sock/protocol.h"

namespace zav {

std::string sock_addr_text(const sock_addr& address)
{
    if (const ipsock* endpoint = std::get_if<ipsock>(&address))
        return addr_endpoint_text(*endpoint);
    // A further kind of address needs its own branch here, since std::get throws on a mismatch.
    const auto& station = std::get<ax25_endpoint>(address);
    return ax25_call_format(station.call) + (station.interface.empty() ? "" : " on " + station.interface);
}

std::string sock_peer_text(const sock* s)
{
    return s && s->peer ? sock_addr_text(*s->peer) : "";
}

const char* sock_state_text(const sock* s)
{
    return s && s->pcb && s->protocol->state_text ? s->protocol->state_text(*s) : nullptr;
}

const char* sock_reason_text(const sock* s)
{
    if (!s)
        return "Bad socket";
    // A protocol may leave `reason_text` unset, as UDP does; the answer is then null even without
    // a connection.
    return !s->pcb && s->protocol->reason_text ? s->protocol->reason_text(*s) : nullptr;
}

void log_write(const sock* s, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    log_entry(sock_peer_text(s), txt_vprintf(format, arguments));
    va_end(arguments);
}

}  // namespace zav
