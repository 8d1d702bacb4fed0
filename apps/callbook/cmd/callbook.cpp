#include "apps/callbook/cmd/commands.h"
#include "apps/callbook/database.h"
#include "apps/callbook/server.h"
#include "apps/common/client.h"
#include "kernel/text.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {

namespace {

constexpr const char* RELEASE = "2.0";
constexpr const char* DEFAULT_DATABASE = "F:/ham0/hamcall.129";

// The host that `lookup` asks; empty for none.
std::string callbook_server;

int cmd_callbook_database(Args args)
{
    if (args.size() > 1)
        callbook_database = args[1];
    sock_out_printf("Database file: %s\n", callbook_database.empty() ? "None" : callbook_database.c_str());
    if (args.size() < 2)
        sock_out_string("Usage: callbook database <drive:/path/filename>\n");
    return 0;
}

int cmd_callbook_type(Args args)
{
    if (args.size() > 1)
        callbook_type = txt_starts_nocase("buckmaster", args[1]) ? callbook_layout::buckmaster : callbook_layout::fcc;
    sock_out_printf("Database type: %s\n", callbook_type == callbook_layout::buckmaster ? "Buckmaster" : "FCC");
    if (args.size() < 2)
        sock_out_string("Usage: callbook type <buckmaster | fcc>\n");
    return 0;
}

int cmd_callbook_server(Args args)
{
    if (args.size() > 1)
        callbook_server = txt_equal_nocase(args[1], "none") ? "" : args[1];
    if (callbook_server.empty())
        sock_out_string("Callbook request services are disabled.\n\n");
    else
        sock_out_printf("The current server for requests from this node is: %s\n\n", callbook_server.c_str());
    if (args.size() < 2)
        sock_out_string("Usage: callbook server hostname\n"
                        "   or: callbook server ip_address\n"
                        "   or: callbook server None\n");
    return 0;
}

int cmd_callbook_startserver(Args args)
{
    if (!callbook_service.listener && callbook_database.empty())
        callbook_database = DEFAULT_DATABASE;
    return server_start(callbook_service, args);
}

int cmd_callbook_stopserver(Args)
{
    server_stop(callbook_service);
    callbook_database.clear();
    callbook_requests = 0;
    return 0;
}

int cmd_callbook_status(Args args)
{
    sock_out_printf("\nCallbook Server Rel %s : %s\n", RELEASE, callbook_service.listener ? "Active" : "Disabled");
    sock_out_printf("                Requests: %u\n", callbook_requests);
    if (args.size() > 1 && txt_equal_nocase(args[1], "clear"))
        callbook_requests = 0;
    return 0;
}

void request_records(session& sp, Args calls)
{
    // A copy, since the operator can change the setting while the answers come in.
    const std::string host = callbook_server;
    sp.echo = false;
    sp.edit = false;
    sp.flow = true;
    for (const std::string& typed : calls) {
        const std::string call = txt_upper(typed);
        sock_out_printf("Requesting Callbook Record for \"%s\" ", call.c_str());
        const ipsock server{dns_name_to_addr(host), CALLBOOK_PORT};
        if (!server.address) {
            sock_out_printf("Remote Callserver %s unknown\n", host.c_str());
            continue;
        }
        sock_out_printf("from %s", sock_addr_text(server).c_str());
        if (!client_query(sp, server, call))
            return;
    }
}

int cmd_callbook_lookup(Args args)
{
    if (args.size() < 2) {
        sock_out_string("Usage: callbook lookup <callsign>\n");
        return 0;
    }
    ++callbook_requests;
    OwnedSession sp = client_open(args[1], session_type::finger);
    if (!sp) {
        sock_enter_prompt();
        return 1;
    }
    if (callbook_server.empty())
        sock_out_string("Callbook Services Not Configured.\n");
    else
        request_records(*sp, args.subspan(1));
    return client_leave(std::move(sp), 0);
}

constexpr cmd_entry<> CALLBOOK_COMMANDS[] = {
    {"database", cmd_callbook_database}, {"lookup", cmd_callbook_lookup, 1024},
    {"server", cmd_callbook_server},     {"startserver", cmd_callbook_startserver, 256},
    {"status", cmd_callbook_status},     {"stopserver", cmd_callbook_stopserver},
    {"type", cmd_callbook_type},
};

}  // namespace

int cmd_callbook(Args args)
{
    return parse_subcommand(CALLBOOK_COMMANDS, args);
}

}  // namespace zav
