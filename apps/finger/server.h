// The finger server (RFC 1288): a user's answer is the file of that name in the finger directory.
// An empty query lists those files.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

constexpr u16 FINGER_PORT = 79;

// Adds its lines to the answer to an empty query, and leaves the socket open. Filled by station/; may be null.
extern void (*const finger_hook)(Socket client);

// Answers one query.
void fingerd(Socket client);

}  // namespace zav
