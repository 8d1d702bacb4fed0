// The three types of Internet socket.
// Each is a row of sock_protocols.
#pragma once

#include "net/transport/sock/protocol.h"

namespace zav {

extern const sock_protocol sock_tcp;
extern const sock_protocol sock_udp;
extern const sock_protocol sock_raw_ip;

}  // namespace zav
