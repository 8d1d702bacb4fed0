// The operator's commands for serial lines and KISS ports.
// asy_attach and kiss_attach are rows of the attach table.
#pragma once

#include "console/parser.h"

namespace zav {

int asy_attach(Args args);
int kiss_attach(Args args);
int cmd_asystat(Args args);
int cmd_comm(Args args);

}  // namespace zav
