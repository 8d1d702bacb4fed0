// The SMTP server: takes mail from other hosts and from the station's own client, and hands it to delivery.
// A message is answered "250 Sent" only when every copy of it is on the disk.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

void smtpsrv_session(Socket client);

}  // namespace zav
