// The commands that open a gateway: telnet, finger, operator and connect.

#include "apps/common/client.h"
#include "apps/finger/server.h"
#include "apps/telnet/protocol.h"
#include "ax25/route.h"
#include "console/lookup.h"
#include "console/settings.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/gateway.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

OwnedSocket stream_socket(sock_family family)
{
    OwnedSocket s = sock_create(family, sock_kind::stream);
    if (!s)
        sock_out_string("Can't create socket\n");
    return s;
}

std::string call_announcement(const mbx& m)
{
    const std::string peer = sock_peer_text(m.socket);
    return "*** Incoming call from " + m.name + '@' + (peer.empty() ? host_name : peer) + " ***\n";
}

void call_host(const mbx& m, std::string_view host, u16 port, const std::string& first_words = "")
{
    // A copy, since the operator can change a setting while the name is looked up. Nobody is left to be connected
    // once the caller has gone.
    const std::optional<u32> address = [&] {
        const OwnedProc watch = sock_watch_peer(m.socket);
        return lookup_address(std::string(host));
    }();
    if (!address || !mbx_permitted(m.has(PERM_TELNET) || if_by_addr(*address)))
        return;
    if (OwnedSocket s = stream_socket(sock_family::internet))
        mbx_gateway(m, std::move(s), ipsock{*address, port}, port == TTYLINK_PORT ? call_announcement(m) : first_words);
}

void mbx_connect_usage()
{
    sock_out_string("Syntax: 'C <node>'        for NET/ROM connects\n"
                    "        'C <port> <call>' for AX.25 connects\n\n");
}

bool check_port(const std::string& name)
{
    const iface* port = if_find_by_name(name);
    if (port && port->type == link_type::ax25)
        return true;
    sock_out_string(port ? "Port " + name + " not usable for AX.25 connects\n" : "Unknown port " + name + '\n');
    mbxcmd_ports({});
    return false;
}

bool route_through(const ax25_addr& target, Args digipeaters)
{
    if (digipeaters.empty())
        return true;
    const std::optional<ax25_path> path = lookup_digipeaters(digipeaters);
    if (!path)
        return false;
    if (ax25_route_set(target, ax25_route_type::local, *path))
        return true;
    sock_out_string("AX25 route add failed\n");
    return false;
}

// With another SSID, or the caller's own station would answer the frames that are meant for this one.
void call_station(const mbx& m, const ax25_endpoint& target)
{
    OwnedSocket s = stream_socket(sock_family::ax25);
    if (!s)
        return;
    ax25_endpoint source{m.callsign, target.interface};
    source.call.bytes.back() ^= AX25_SSID_MASK;
    sock_bind(s, source);
    mbx_gateway(m, std::move(s), target);
}

}  // namespace

int mbxcmd_telnet(Args args, mbx& m)
{
    if (const std::optional<u16> port = client_port(args, TELNET_PORT))
        call_host(m, args[1], *port);
    return 0;
}

int mbxcmd_finger(Args args, mbx& m)
{
    if (args.size() > 2) {
        sock_out_string("Usage: F user@host  or  F @host  or  F user.\n");
        return 0;
    }
    const std::string query = args.size() > 1 ? args[1] : "";
    const size_t at = query.find('@');
    call_host(m, at == query.npos ? host_name : query.substr(at + 1), FINGER_PORT, query.substr(0, at) + '\n');
    return 0;
}

int mbxcmd_operator(Args /*args*/, mbx& m)
{
    if (mbx_settings.attend && pc_shell_depth == 0)
        call_host(m, host_name, TTYLINK_PORT);
    else if (!mbx_settings.alternate_operator.empty())
        call_host(m, mbx_settings.alternate_operator, TTYLINK_PORT);
    else
        sock_out_string("Sorry - the system is unattended.\a\n");
    return 0;
}

int mbxcmd_connect(Args args, mbx& m)
{
    if (!mbx_passes_secure(m))
        return 0;
    if (args.size() == 1)
        mbx_connect_usage();
    if (args.size() < 3 || !mbx_permitted(m.has(PERM_AX25)) || !check_port(args[1]))
        return 0;
    const std::optional<ax25_addr> call = ax25_call_parse(args[2]);
    if (!call)
        sock_out_printf("Bad call %s\n", args[2].c_str());
    else if (route_through(*call, args.subspan(3)))
        call_station(m, {*call, args[1]});
    return 0;
}

}  // namespace zav
