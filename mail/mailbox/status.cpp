// Who is in the mailbox, and on which ports they can call out.

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "net/if/iface.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

std::string peer_host(const sock* s)
{
    const std::string peer = sock_peer_text(s);
    return peer.substr(0, peer.find(':'));
}

std::string local_text()
{
    return "(" + host_name + ")";
}

std::string describe_caller(const mbx& m)
{
    if (m.family == sock_family::internet)
        return "Telnet  (" + m.name + " @ " + peer_host(m.socket) + ")";
    if (m.family == sock_family::ax25)
        return "Uplink  (" + sock_peer_text(m.socket) + ")";
    return "Local   " + local_text();
}

std::string describe_onward(const sock& s)
{
    switch (sock_type_of(s)) {
    case sock_type::tcp:
        return "Telnet   (" + peer_host(&s) + ")";
    case sock_type::ax25_link:
        return "Downlink (" + sock_peer_text(&s) + ")";
    case sock_type::local_stream:
    case sock_type::local_datagram:
        return "Local    " + local_text();
    default:
        return "Connect";
    }
}

// Another socket of the session's process, which is its gateway if it has one.
const sock* onward_socket(const mbx& m)
{
    for (const Socket& s : sock_all()) {
        if (m.socket && s != m.socket && s->owner == m.socket->owner)
            return s;
    }
    return nullptr;
}

std::string users_text()
{
    std::string text = "Users:\n";
    for (const mbx& m : mbx_sessions) {
        text += txt_printf("%-36s", describe_caller(m).c_str());
        if (const sock* onward = onward_socket(m))
            text += "<-->  " + describe_onward(*onward);
        text += '\n';
    }
    return text + '\n';
}

}  // namespace

int cmd_mbox_status(Args /*args*/)
{
    sock_out_string(users_text());
    return 0;
}

void mbx_finger_users(Socket client)
{
    sock_put_string(client, "\nCurrent remote users:\n" + users_text());
}

int mbxcmd_ports(Args /*args*/)
{
    std::string text = "Available ports:\n";
    for (const iface& port : if_list) {
        if (port.type == link_type::ax25)
            text +=
                txt_printf("%-7s", port.name.c_str()) + (port.description.empty() ? "\n" : ":  " + port.description);
    }
    sock_out_string(text + '\n');
    return 0;
}

}  // namespace zav
