#include "apps/common/client.h"

#include "console/lookup.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {

namespace {

const char* reason_or(const sock* s, const char* otherwise)
{
    const char* reason = sock_reason_text(s);
    return reason ? reason : otherwise;
}

void show_until_closed(const Socket& s)
{
    Packet data;
    while (sock_recv_buf(s, data) > 0) {
        if (sock_send_buf(proc_current->output, std::move(data)) < 0)
            return;
    }
}

}  // namespace

OwnedSession client_open(std::string name, session_type type, bool split)
{
    OwnedSession sp = session_create(std::move(name), type, split);
    if (!sp)
        sock_out_string("Too many sessions\n");
    return sp;
}

std::optional<u16> client_port(Args args, u16 default_port)
{
    return args.size() > 2 ? parse_port(args[2]) : default_port;
}

u32 client_resolve(const std::string& host, client_wording wording)
{
    sock_out_printf("Resolving %s... ", host.c_str());
    return (wording == client_wording::unknown_host ? lookup_address(host) : lookup_host(host)).value_or(0);
}

bool client_socket(session& sp, sock_family family, sock_kind kind, u8 ip_protocol)
{
    sp.network = sock_create(family, kind, ip_protocol);
    if (sp.network)
        return true;
    sock_out_printf("Can't create socket\n");
    return false;
}

bool client_connect(session& sp, const sock_addr& peer)
{
    sock_mode_set(sp.network, sock_mode::ascii);
    sock_out_printf("Trying %s...\n", sock_addr_text(peer).c_str());
    if (!sock_connect(sp.network, peer))
        return false;
    sock_out_printf("%s session %u connected to %s\n", session_type_name(sp.type), sp.number, sp.name.c_str());
    return true;
}

void client_report_close(const session& sp)
{
    sock_out_printf("%s session %u closed: %s\n", session_type_name(sp.type), sp.number, reason_or(sp.network, "EOF"));
}

bool client_query(session& sp, ipsock server, std::string_view question)
{
    if (!client_socket(sp))
        return false;
    sock_mode_set(sp.network, sock_mode::ascii);
    if (sock_connect(sp.network, server)) {
        sock_out_char('\n');
        sock_put_string(sp.network, std::string(question) + '\n');
        sock_flush_out(proc_current->output);
        show_until_closed(sp.network);
    } else {
        sock_out_printf(" -- Connect failed: %s\n", reason_or(sp.network, ""));
    }
    sp.network.reset();
    return true;
}

int client_leave(OwnedSession sp, int result)
{
    sp->network.reset();
    sock_enter_prompt();
    return result;
}

}  // namespace zav
