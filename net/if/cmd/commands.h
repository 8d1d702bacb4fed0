// The operator's commands on interfaces of every kind.
// Attaching one is a command of its driver.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_ifconfig(Args args);
int cmd_detach(Args args);
int cmd_param(Args args);
int cmd_mode(Args args);
int cmd_trace(Args args);

}  // namespace zav
