// The operator's finger commands: the client, and the server's start and stop.
// The client runs as a process, in a session of its own.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_finger(Args args);

int start_finger(Args args);
int stop_finger(Args args);

}  // namespace zav
