// The operator's commands for the mailbox.
// `mbox` is a table of subcommands, most of which are settings.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_mbox(Args args);
// For cmd_secrets.
void mbox_mask_password(std::span<std::string> words);

}  // namespace zav
