// Starting and stopping the FTP server.
#include "apps/ftp/server.h"

#include "apps/common/listener.h"
#include "apps/ftp/cmd/commands.h"

namespace zav {
namespace {

server ftp_server{
    .listener_name = "FTP listener",
    .default_port = FTP_CONTROL_PORT,
    .client_name = "ftpserv",
    .client_stack = 2048,
    .serve = ftpserv,
    .memory_margin = 0,
    .refusal = "421 System overloaded, try again later\r\n",  // sent before the socket is in ascii mode
};

}  // namespace

int start_ftp(Args args)
{
    return server_start(ftp_server, args);
}

int stop_ftp(Args)
{
    return server_stop(ftp_server);
}

}  // namespace zav
