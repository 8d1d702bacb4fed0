// The console as a plain terminal on a serial line, to talk to a TNC's command mode or to a modem.
// The command runs as a process, with a session of its own.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_tip(Args args);

}  // namespace zav
