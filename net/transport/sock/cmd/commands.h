// The operator's commands for sockets of every type.
// `socket` lists them or shows one, and `skick` makes one retransmit.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_socket(Args args);
int cmd_skick(Args args);

}  // namespace zav
