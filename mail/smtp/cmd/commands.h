// The operator's commands for outgoing mail and the SMTP server.
// Only station/ includes this.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_smtp(Args args);
int start_smtp(Args args);
int stop_smtp(Args args);

}  // namespace zav
