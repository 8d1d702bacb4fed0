// The operator's `tcp` command.
// It shows what TCP has counted and what it holds, and changes its settings.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_tcp(Args args);

}  // namespace zav
