// The operator's commands for the mailbox.
// `mbox` is a table of subcommands, most of which are settings.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_mbox(Args args);
// For cmd_secrets.
void mbox_mask_password(std::span<std::string> words);

int cmd_mbox_kick(Args args);
int cmd_mbox_timer(Args args);

int start_telnet(Args args);
int stop_telnet(Args args);
int start_ax25(Args args);
int stop_ax25(Args args);
int start_tip(Args args);
int stop_tip(Args args);

}  // namespace zav
