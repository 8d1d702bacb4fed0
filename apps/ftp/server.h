// The FTP server: a subset of RFC 959 in active mode, for the users and directories that the user file names.
// Commands are read in lower case, as listings are written; files are found whatever their case.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

// Serves one control connection to its end.
void ftpserv(Socket control);

}  // namespace zav
