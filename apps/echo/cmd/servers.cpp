#include "apps/common/listener.h"
#include "apps/echo/cmd/commands.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

void discard_session(Socket client)
{
    log_write(client, "open discard");
    for (Packet data; sock_recv_buf(client, data) > 0;)
        data = Packet();
    log_write(client, "close discard");
}

void echo_session(Socket client)
{
    log_write(client, "open echo");
    for (Packet data; sock_recv_buf(client, data) > 0;)
        sock_send_buf(client, std::move(data));
    log_write(client, "close echo");
}

server discard_server = {
    .listener_name = "Discard listener",
    .default_port = 9,
    .client_name = "Discard server",
    .client_stack = 576,
    .serve = discard_session,
    .memory_margin = 0,
};

server echo_server = {
    .listener_name = "Echo listener",
    .default_port = 7,
    .client_name = "Echo server",
    .client_stack = 2048,
    .serve = echo_session,
    .memory_margin = 0,
};

}  // namespace

int start_discard(Args args)
{
    return server_start(discard_server, args);
}

int stop_discard(Args)
{
    return server_stop(discard_server);
}

int start_echo(Args args)
{
    return server_start(echo_server, args);
}

int stop_echo(Args)
{
    return server_stop(echo_server);
}

}  // namespace zav
