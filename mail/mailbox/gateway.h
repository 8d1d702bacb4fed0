// A caller's connection through the mailbox to another host or station.
// The session's process relays what he types, and a companion what comes back, until either side ends it.
#pragma once

#include "mail/mailbox/session.h"

namespace zav {

// Connects a new socket, sends `first_words` on it, and returns when the caller is back in the mailbox.
void mbx_gateway(const mbx& m, OwnedSocket remote, const sock_addr& target, std::string_view first_words = "");

}  // namespace zav
