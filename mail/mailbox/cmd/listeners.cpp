// The three ways into the mailbox: telnet, AX.25 and serial lines.

#include "apps/common/listener.h"
#include "apps/telnet/protocol.h"
#include "ax25/settings.h"
#include "console/lookup.h"
#include "mail/mailbox/cmd/commands.h"
#include "mail/mailbox/session.h"
#include "mail/mailbox/tip_line.h"
#include "net/if/asy/borrow.h"
#include "net/transport/sock/ax25_socket.h"

namespace zav {
namespace {

server telnet_server = {
    .listener_name = "Telnet listener",
    .default_port = TELNET_PORT,
    .client_name = "mbox",
    .client_stack = MBX_STACK,
    .serve = [](Socket caller) { mbx_incom(caller, mbx_kind::telnet); },
    .memory_margin = 0,
};

// Without jumpstart the first line only shows that the link carries text. It is awaited here, in the caller's own
// process, where it holds up nobody else.
void serve_radio_caller(Socket caller)
{
    sock_mode_set(caller, sock_mode::ascii);
    if (ax25_settings.jumpstart || sock_read_whole_line(caller, 0))
        mbx_incom(caller, mbx_kind::ax25);
}

server ax25_server = {
    .listener_name = "AX25 listener",
    .client_name = "mbox",
    .client_stack = MBX_STACK,
    .serve = serve_radio_caller,
    .memory_margin = 20'000,
};

// By serial port.
std::array<Handle<proc>, ASY_PORTS> tip_listeners;

}  // namespace

int start_telnet(Args args)
{
    return server_start(telnet_server, args);
}

int stop_telnet(Args)
{
    return server_stop(telnet_server);
}

int start_ax25(Args)
{
    if (ax25_server.listener)
        return 0;
    proc_rename(*proc_current, ax25_server.listener_name);
    const OwnedSocket listener = sock_create(sock_family::ax25, sock_kind::stream);
    ax25_server.listener = ax25_listener_socket = listener.get();
    if (!sock_listen(listener, true))
        return 1;
    server_accept_all(ax25_server);
    return 0;
}

int stop_ax25(Args)
{
    return server_stop(ax25_server);
}

int start_tip(Args args)
{
    iface* ifp = lookup_serial_line(args[1]);
    if (!ifp)
        return 1;
    if (asy_is_borrowed(*ifp)) {
        sock_out_printf("Tip session already active on %s\n", args[1].c_str());
        return 1;
    }
    proc_rename(*proc_current, "Mbox tip");
    server_leave_starter();
    tip_listeners[ifp->device] = proc_current;
    mbx_tip_serve(*ifp);
    return 0;
}

int stop_tip(Args args)
{
    // A `start` just before this has not had its turn yet.
    proc_yield();
    const iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (asy_port_of(*ifp))
        proc_kill(tip_listeners[ifp->device]);
    return 0;
}

}  // namespace zav
