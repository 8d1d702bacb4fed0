// The rip command, and RIP's rows of `start` and `stop`.
// Starting and stopping concern input only; what is announced is set with `rip add` and `rip drop`.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_rip(Args args);
int start_rip(Args args);
int stop_rip(Args args);

}  // namespace zav
