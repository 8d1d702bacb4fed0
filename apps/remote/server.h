// Remote control over UDP: another station can restart this one, stop it, or make it retry what waits for a host.
// A datagram is a command byte and then the key (reset, exit) or, if it is not the sender's, an address (kick).
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

constexpr u16 REMOTE_PORT = 1234;

enum remote_command : u8 {
    REMOTE_RESET = 1,
    REMOTE_EXIT = 2,
    REMOTE_KICK = 3,
};

// While it is empty, every reset and exit is refused.
inline std::string remote_key;

// Serves the port in the running process until remote_stop. The result is a command's.
int remote_serve(u16 port);
void remote_stop();

// Runs the mail queue for one host. Filled by station/.
extern void (*const remote_kick_mail)(u32 address);

}  // namespace zav
