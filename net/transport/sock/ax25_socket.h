// The two AX.25 socket types: a stream over a link, and the one endpoint that sends and receives UI frames.
// A link that a peer opened has no socket until it brings text; then it is given to the listener.
#pragma once

#include "ax25/link.h"
#include "net/transport/sock/protocol.h"

namespace zav {

extern const sock_protocol sock_ax25_link;
extern const sock_protocol sock_ax25_datagram;

// The only AX.25 socket that may listen. The server sets it first.
inline Socket ax25_listener_socket;

// For ax25_default_upcalls and ax25_ui_receiver.
extern const ax25_upcalls sock_ax25_upcalls;
void sock_ui_deliver(const iface& from, const ax25_addr& source, Packet data);

}  // namespace zav
