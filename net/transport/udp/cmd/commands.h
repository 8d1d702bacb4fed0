// The operator's `udp` command.
// It shows what UDP has counted and what it holds.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_udp(Args args);

}  // namespace zav
