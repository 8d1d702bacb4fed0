// The commands of the switch-channel driver.
// `attach ipc` makes a channel, and `ipcstat` shows the counters of all.
#pragma once

#include "console/parser.h"

namespace zav {

int ipc_attach(Args args);
int cmd_ipcstat(Args args);

}  // namespace zav
