// The terminal session: a connection copied to a session's screen, and its keyboard copied to the connection.
// It serves telnet, ttylink and AX.25 connections alike, and answers the far end's telnet options.
#pragma once

#include "console/session.h"

namespace zav {

// The `echo` and `eol` settings.
inline bool telnet_refuse_echo = false;
inline bool telnet_eol_null = false;

// Connects the session's network socket, which must exist, and runs the session to its end. Gives the command's
// result: 0 if there was a connection, else 1.
int telnet_session_connect(OwnedSession sp, const sock_addr& peer);

// Runs a session whose network socket is connected, until the connection ends and the operator has hit a key.
void telnet_session_run(OwnedSession sp, bool nul_after_cr = false);

}  // namespace zav
