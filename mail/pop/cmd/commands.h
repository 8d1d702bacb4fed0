// The operator's commands for the POP client and the POP3 server.
// Only station/ includes this.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_popmail(Args args);
// For cmd_secrets: hides the password of `popmail addserver`.
void popmail_mask_password(std::span<std::string> words);

int start_pop3(Args args);
int stop_pop3(Args args);

}  // namespace zav
