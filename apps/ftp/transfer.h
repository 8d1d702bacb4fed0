// The FTP client's transfers: it listens, names the port to the server, asks, and moves the data.
// Each reports its own failure, and says whether the whole file was moved.
#pragma once

#include "apps/ftp/client.h"

namespace zav {

// `command` is RETR, LIST or NLST, and `remote` may be empty. Without a local name the data goes to the screen.
bool ftpcli_recv_data(ftpcli_block& ftp, const std::string& command, const std::string& remote,
                      const std::optional<std::string>& local);
// The server's names that match the pattern, a line each.
bool ftpcli_recv_names(ftpcli_block& ftp, const std::string& pattern, File& into);
bool ftpcli_send_data(ftpcli_block& ftp, const std::string& remote, const std::string& local);

// What was sent so far ends as a whole file would; what is being received is cut off.
void ftpcli_abort(ftpcli_block& ftp);

}  // namespace zav
