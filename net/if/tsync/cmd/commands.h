// The operator's commands for the synchronous card.
// tsync_attach is a row of the attach table.
#pragma once

#include "console/parser.h"

namespace zav {

int tsync_attach(Args args);
int cmd_tsync_stat(Args args);
int cmd_tsydump(Args args);

}  // namespace zav
