// What the operator reads about a socket: its addresses, its state, why it closed, and log entries about it.
// None of these waits.
#pragma once

#include "kernel/log.h"
#include "net/transport/sock/socket.h"

namespace zav {

std::string sock_addr_text(const sock_addr& address);
// Empty when there is no peer.
std::string sock_peer_text(const sock* s);

// Null when there is no connection.
const char* sock_state_text(const sock* s);
// Null while there is one.
const char* sock_reason_text(const sock* s);

// A log entry that names the socket's peer.
void log_write(const sock* s, const char* format, ...) ZAV_PRINTF(2);

}  // namespace zav
