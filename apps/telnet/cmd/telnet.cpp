#include "apps/common/client.h"
#include "apps/common/listener.h"
#include "apps/telnet/chat.h"
#include "apps/telnet/cmd/commands.h"
#include "apps/telnet/protocol.h"
#include "apps/telnet/session.h"
#include "net/inet/ip.h"

namespace zav {

namespace {

server ttylink_server{
    .listener_name = "TTYlink listener",
    .default_port = TTYLINK_PORT,
    .client_name = "chat",
    .client_stack = 2048,
    .serve = [](Socket caller) { chat(caller, session_type::telnet); },
    .memory_margin = 8000,
    .refusal = "System is overloaded; try again later\r\n",
};

// `find` gives the address for the session's name, or 0 after saying why not.
int run_terminal(const std::string& name, bool split, u16 port, u32 (*find)(const std::string&))
{
    OwnedSession sp = client_open(name, session_type::telnet, split);
    if (!sp)
        return 1;
    sp->flow = false;
    const u32 address = find(name);
    if (address == 0 || !client_socket(*sp))
        return client_leave(std::move(sp), 1);
    return telnet_session_connect(std::move(sp), ipsock{address, port});
}

u32 find_host(const std::string& name)
{
    return client_resolve(name);
}

u32 find_ourselves(const std::string& name)
{
    const u32 address = ip_host_addr;
    if (address == 0)
        sock_out_printf("Unknown host %s\n", name.c_str());
    return address;
}

}  // namespace

int cmd_telnet(Args args)
{
    const std::optional<u16> port = client_port(args, TELNET_PORT);
    return port ? run_terminal(args[1], false, *port, find_host) : 1;
}

int cmd_ttylink(Args args)
{
    const std::optional<u16> port = client_port(args, TTYLINK_PORT);
    return port ? run_terminal(args[1], true, *port, find_host) : 1;
}

int cmd_bbs(Args args)
{
    const std::optional<u16> port = client_port(args, TELNET_PORT);
    return port ? run_terminal("Local BBS", false, *port, find_ourselves) : 1;
}

int cmd_echo(Args args)
{
    if (args.size() < 2)
        sock_out_string(telnet_refuse_echo ? "Refuse\n" : "Accept\n");
    else if (args[1].starts_with('r') || args[1].starts_with('a'))
        telnet_refuse_echo = args[1].starts_with('r');
    else
        return -1;
    return 0;
}

int cmd_eol(Args args)
{
    if (args.size() < 2) {
        sock_out_string(telnet_eol_null ? "null\n" : "standard\n");
        return 0;
    }
    if (!args[1].starts_with('n') && !args[1].starts_with('s')) {
        sock_out_printf("Usage: %s [standard|null]\n", args[0].c_str());
        return -1;
    }
    telnet_eol_null = args[1].starts_with('n');
    return 0;
}

int start_ttylink(Args args)
{
    return server_start(ttylink_server, args);
}

int stop_ttylink(Args)
{
    return server_stop(ttylink_server);
}

}  // namespace zav
