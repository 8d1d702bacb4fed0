// The POP3 server (RFC 1225): a user's mail file is served from a private copy, and changed only by QUIT.
// That takes out the messages which this session deleted, whatever else has happened to the file meanwhile.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

constexpr u16 POP3_PORT = 110;

void pop3srv_session(Socket client);

}  // namespace zav
