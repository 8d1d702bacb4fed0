// A call for the operator: the caller's connection becomes a split-screen session on the console.
// Callers are turned away while the station is unattended or a child program has the terminal.
#pragma once

#include "console/session.h"

namespace zav {

// Runs in the process that owns the caller's socket, for as long as the conversation lasts.
void chat(Socket caller, session_type type);

}  // namespace zav
