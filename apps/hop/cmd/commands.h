// The hop command: starts a hop check, and holds its settings.
// A check runs as a process of its own.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_hop(Args args);

}  // namespace zav
