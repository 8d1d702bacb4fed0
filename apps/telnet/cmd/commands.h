// The operator's commands for terminal sessions over TCP, and for the server that takes calls for a chat.
// telnet, ttylink and bbs run as processes, each with a session of its own.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_telnet(Args args);
int cmd_ttylink(Args args);
int cmd_bbs(Args args);
int cmd_echo(Args args);
int cmd_eol(Args args);

int start_ttylink(Args args);
int stop_ttylink(Args args);

}  // namespace zav
