// The commands that choose a driver or a server by name.
// Their tables say which of those this station has.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_attach(Args args);
int cmd_start(Args args);
int cmd_stop(Args args);

}  // namespace zav
