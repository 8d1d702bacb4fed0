// The two servers with which a path is tested: echo (RFC 862) and discard (RFC 863).
// These are their rows for `start` and `stop`.
#pragma once

#include "console/parser.h"

namespace zav {

int start_discard(Args args);
int stop_discard(Args args);
int start_echo(Args args);
int stop_echo(Args args);

}  // namespace zav
