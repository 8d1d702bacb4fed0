// The FTP client's login: the user name and the password, from the login file or else from the keyboard.
// Either step runs whenever the server's reply calls for it, and gives the reply that follows.
#pragma once

#include "apps/ftp/client.h"

namespace zav {

// A line from the session's keyboard, without its end. What was typed ahead gets no prompt.
std::optional<std::string> ftpcli_prompt_line(const session& sp, std::string_view prompt);

int ftpcli_give_user(ftpcli_block& ftp);
int ftpcli_give_password(ftpcli_block& ftp);

}  // namespace zav
