/*
 * Opens a terminal session over an AX.25 link. The interface, the callsign and any digipeaters are
 * dealt with first, so that a mistake in them ends the command before a session exists.
 */
#include "apps/common/client.h"
#include "apps/telnet/session.h"
#include "ax25/cmd/commands.h"
#include "ax25/route.h"
#include "console/lookup.h"
#include "net/if/iface.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

bool set_route(const ax25_addr& target, Args digipeaters)
{
    const std::optional<ax25_path> path = lookup_digipeaters(digipeaters);
    if (!path)
        return false;
    if (ax25_route_set(target, ax25_route_type::local, *path))
        return true;
    sock_out_string("Route add failed\n");
    return false;
}

}  // namespace

int cmd_connect(Args args)
{
    const iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (ifp->type != link_type::ax25) {
        sock_out_printf("Iface %s not an AX25 type interface\n", args[1].c_str());
        return 1;
    }
    const std::optional<ax25_addr> call = ax25_call_parse(args[2]);
    if (!call) {
        sock_out_printf("Bad callsign %s\n", args[2].c_str());
        return 1;
    }
    // The digipeaters are not part of the endpoint. They are stored as a local route to the
    // target, which the frame layer looks up for what it sends, and the route stays when the
    // session cannot be opened.
    if (args.size() > 3 && !set_route(*call, args.subspan(3)))
        return 1;

    OwnedSession sp = client_open(args[2], session_type::ax25);
    if (!sp)
        return 1;
    sp->flow = false;
    if (!client_socket(*sp, sock_family::ax25))
        return client_leave(std::move(sp), 1);
    return telnet_session_connect(std::move(sp), ax25_endpoint{*call, args[1]});
}

}  // namespace zav
