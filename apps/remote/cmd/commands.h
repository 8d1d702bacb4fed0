// The operator's commands for remote control: starting and stopping the server, and sending to another station's.
// `remote` also sets this station's own key.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_remote(Args args);
// For cmd_secrets.
void remote_mask_keys(std::span<std::string> words);

int start_remote(Args args);
int stop_remote(Args args);

}  // namespace zav
