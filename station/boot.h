// Brings the station up, from the machine file to the standing processes.
// The program and the tests boot the same way; only the clock and the console differ.
#pragma once

#include <optional>
#include <string>

#include "net/transport/sock/socket.h"
#include "platform/console.h"

namespace zav {

struct boot_options {
    size_t sockets = SOCK_DEFAULT_COUNT;
    console_options console;
};

// Plugs in the devices of machine.cfg in the root directory. On failure gives the message for the operator.
std::optional<std::string> station_plug_devices();

// The caller becomes the console's command interpreter.
void station_boot(const boot_options& options);

}  // namespace zav
