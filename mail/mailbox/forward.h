// Store-and-forward with other BBSes: the pass that finds who is owed mail, the call, and the exchange.
// A message is marked as gone only when the peer has answered its last line with a prompt.
#pragma once

#include "console/parser.h"
#include "mail/mailbox/session.h"

namespace zav {

// How long a BBS may say nothing, or take nothing of what was sent, before the exchange is given up: as long as the
// POP client gives a server for a reply, since forwarding runs over slow radio links too.
constexpr i64 FWD_QUIET_MS = 10 * 60'000;

// Starts a pass when it expires, and is restarted by every pass.
extern timer fwd_timer;

// Starts a process for each BBS that is due and has mail waiting. It may wait for the lock of an area.
void fwd_pass();

// "F>": a BBS that has called asks for its mail.
int mbxcmd_fwd_reverse(Args args, mbx& m);

// Says in the log that the BBS which the session served was given up for a time-out, if it was.
void fwd_log_time_out(const mbx& m);

}  // namespace zav
