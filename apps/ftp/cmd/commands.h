// The operator's FTP commands: the client with its settings, and the server's start and stop.
// The commands that take an ftpcli_block are those of the "ftp> " prompt.
#pragma once

#include "apps/ftp/client.h"
#include "console/parser.h"

namespace zav {

int cmd_ftp(Args args);
int cmd_ftype(Args args);
int cmd_abort(Args args, session* target);

int start_ftp(Args args);
int stop_ftp(Args args);

int ftpcli_get(Args args, ftpcli_block& ftp);
int ftpcli_put(Args args, ftpcli_block& ftp);
int ftpcli_dir(Args args, ftpcli_block& ftp);
int ftpcli_ls(Args args, ftpcli_block& ftp);
int ftpcli_mget(Args args, ftpcli_block& ftp);
int ftpcli_mput(Args args, ftpcli_block& ftp);

}  // namespace zav
