// Who a caller is and what he may do: by callsign over the radio, otherwise by name and password.
// A session's name is always fit to be part of a file name or a header line.
#pragma once

#include "mail/mailbox/session.h"

namespace zav {

// False if the caller is refused or has gone.
bool mbx_login(mbx& m);

}  // namespace zav
