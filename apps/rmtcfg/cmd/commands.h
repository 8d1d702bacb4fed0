// The operator's commands for remote configuration.
// `rmtcfg` fetches a command file from another station and runs it; the others start and stop the server.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_rmtcfg(Args args);

int start_rmtcfg(Args args);
int stop_rmtcfg(Args args);

}  // namespace zav
