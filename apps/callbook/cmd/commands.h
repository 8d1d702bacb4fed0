// The operator's command for the callbook.
// It asks a server about callsigns, and sets up, starts and stops this station's own.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_callbook(Args args);

}  // namespace zav
