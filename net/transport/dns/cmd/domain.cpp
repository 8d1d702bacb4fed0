/*
 * Handles the operator's resolver command by looking the subcommand up in DOMAIN_COMMANDS and, one
 * level down for "cache", in CACHE_COMMANDS. The handlers write straight into the shared
 * dns_settings and dns_servers, which the query code reads as it runs, so a change takes hold
 * without a restart. A handler returns 0 when it has done its work and 1 when it refuses an
 * argument, after telling the operator why.
 */
#include <cinttypes>

#include "console/session.h"
#include "net/transport/dns/cache.h"
#include "net/transport/dns/cmd/commands.h"
#include "net/transport/dns/master_file.h"
#include "net/transport/dns/query.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/dns/settings.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {

namespace {

int cache_list(Args)
{
    dns_mem_search();
    // The records go directly to the console, so the session's pending output is flushed first to
    // keep the order.
    sock_flush_console();
    for (const dns_rr& record : dns_mem_all())
        pc_console_write(dns_rr_text(record));
    return 0;
}

int cache_size(Args args)
{
    i16 size = dns_settings.size;
    const int result = parse_num_int(size, "memory cache size", args);
    // The number is parsed into a copy, so zero or less never reaches the setting. The exchange
    // stores the new size before the search runs: going from 20 to 5 stores 5, compares it with
    // the old 20 and searches, while 5 to 20 only stores.
    if (size > 0 && size < std::exchange(dns_settings.size, size))
        dns_mem_search();
    return result;
}

constexpr cmd_entry<> CACHE_COMMANDS[] = {
    {"clean", +[](Args args) { return parse_onoff(dns_settings.clean, "discard expired records", args); }},
    {"list", cache_list},
    {"size", cache_size},
    {"wait", +[](Args args) { return parse_num_int(dns_settings.wait, "time before file update (seconds)", args); }},
};

int add_server(Args args)
{
    const u32 address = dns_name_to_addr(args[1]);
    if (!address) {
        sock_out_printf("Resolver %s unknown\n", args[1].c_str());
        return 1;
    }
    dns_server_add(address);
    return 0;
}

int drop_server(Args args)
{
    const u32 address = dns_name_to_addr(args[1]);
    // An unknown name gives address 0, which add_server refuses to store, so it ends as "Not
    // found" too.
    dns_server* server = dns_servers.find_if([&](const dns_server& s) { return s.address == address; });
    if (!server) {
        sock_out_string("Not found\n");
        return 1;
    }
    dns_servers.erase(*server);
    return 0;
}

int list_servers(Args)
{
    sock_out_string("Server address          srtt    mdev    timeout  queries responses timeouts\n");
    for (const Handle<dns_server>& s : dns_servers.surviving()) {
        sock_out_printf("%-20s%8" PRId64 "%8" PRId64 "%10" PRId64 "%10u%10u%10u\n", addr_to_text(s->address).c_str(),
                        s->rtt.srtt, s->rtt.mdev, s->timeout, s->queries, s->responses, s->timeouts);
    }
    return 0;
}

int suffix(Args args)
{
    std::string& setting = dns_settings.suffix;
    if (args.size() < 2) {
        sock_out_printf("%s\n", setting.empty() ? "No domain suffix defined." : setting.c_str());
    } else if (args[1] == "none") {
        setting.clear();
    } else if (args[1].ends_with('.')) {
        // The final dot is required because the suffix is used as the tail of absolute names:
        // "host" with "example.org." stands for "host.example.org.".
        setting = args[1];
    } else {
        sock_out_printf(" %s is not a valid suffix.\n", args[1].c_str());
        return 1;
    }
    return 0;
}

int xyzzy(Args args)
{
    // The flag lets dns_query run before start-up is done; nothing here clears it again.
    if (args[0] == "xyzzy")
        dns_settings.xyzzy = true;
    return 0;
}

// A retry of 2 allows three passes over the servers, and 0 or less sets no limit.
constexpr cmd_entry<> DOMAIN_COMMANDS[] = {
    {"addserver", add_server, 0, 2, "add <hostid>"},
    {"cache", +[](Args args) { return parse_subcommand(CACHE_COMMANDS, args); }},
    {"dropserver", drop_server, 0, 2, "drop <hostid>"},
    {"list", list_servers},
    {"maxwait",
     +[](Args args) { return parse_num_long(dns_settings.maxwait, "Server response timeout limit (sec)", args); }},
    {"retry", +[](Args args) { return parse_num_int(dns_settings.retry, "server retries", args); }},
    {"suffix", suffix},
    {"trace", +[](Args args) { return parse_onoff(dns_settings.trace, "server trace", args); }},
    {"translate",
     +[](Args args) { return parse_onoff(dns_settings.translate, "Tranlslate IP address to host names", args); }},
    {"verbose",
     +[](Args args) { return parse_onoff(dns_settings.verbose, "Verbose translation of host names", args); }},
    {"xyzzy", xyzzy},
};

}  // namespace

int cmd_domain(Args args)
{
    return parse_subcommand(DOMAIN_COMMANDS, args);
}

}  // namespace zav
