// The mailbox on a modem or terminal line: a session for each call, with echo, line editing and an idle time-out.
// The session sits on a local socket and takes the line for a telnet client.
#pragma once

#include "net/if/iface.h"

namespace zav {

// Borrows a serial line that nobody else has borrowed, and answers calls on it. It ends when the process is killed,
// the interface is detached, or there is no socket for a call.
void mbx_tip_serve(iface& ifp);

}  // namespace zav
