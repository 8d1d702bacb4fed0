#include "net/inet/route.h"

#include "console/lookup.h"
#include "console/paging.h"
#include "kernel/text.h"
#include "net/inet/cmd/commands.h"
#include "net/inet/cmd/hosts.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

bool route_show_entry(const route& path)
{
    const std::string target = path.target != 0 ? addr_to_text(path.target) : "default";
    const std::string gateway = path.gateway != 0 ? addr_to_text(path.gateway) : "";
    const std::string left = timer_running(path.lifetime) ? std::to_string(timer_read(path.lifetime) / 1000) : "man";
    return sock_out_printf("%-16s%-4u%-13s%-17s%-8u%c %-7s%u\n", target.c_str(), path.bits, path.ifp->name.c_str(),
                           gateway.c_str(), static_cast<u32>(path.metric), path.is_private ? 'P' : ' ', left.c_str(),
                           path.uses);
}

int show_routes()
{
    const Paging paging;
    sock_out_string("Dest            Len Interface    Gateway          Metric  P Timer  Use\n");
    for (const Handle<route>& path : route_all()) {
        if (!route_show_entry(*path))
            break;
    }
    return 0;
}

// The wider a directly reached network is, the farther away its hosts are taken to be.
i32 direct_metric(unsigned bits)
{
    return bits > 0 && bits < ROUTE_HOST_BITS ? static_cast<i32>((39 - bits) * 5 / 17) : 1;
}

int cmd_route_add(Args args)
{
    const std::optional<ip_prefix> prefix = lookup_prefix(args[1], "default");
    const Handle<iface> ifp = prefix ? lookup_interface(args[2]) : nullptr;
    if (!ifp)
        return 1;
    const bool direct = args.size() > 3 && args[3] == "direct";
    const std::optional<u32> gateway = args.size() > 3 && !direct ? lookup_address(args[3]) : 0;
    if (!gateway)
        return 1;

    const i32 metric = args.size() > 4 ? txt_decimal(args[4]) : direct ? direct_metric(prefix->bits) : 1;
    const bool is_private = args[0].starts_with("addp");
    if (!ifp || !route_set(prefix->address, prefix->bits, *gateway, *ifp, metric, 0, is_private))
        sock_out_string("Can't add route\n");
    return 0;
}

int cmd_route_drop(Args args)
{
    const std::optional<ip_prefix> prefix = lookup_prefix(args[1], "default");
    if (!prefix)
        return 1;
    return route_remove(prefix->address, prefix->bits) ? 0 : -1;
}

int cmd_route_flush(Args)
{
    for (const Handle<route>& path : route_all()) {
        if (timer_running(path->lifetime))
            route_remove(path->target, path->bits);
    }
    return 0;
}

int cmd_route_lookup(Args args)
{
    const std::optional<u32> address = lookup_host(args[1]);
    if (!address)
        return 1;
    const route* path = route_find_best(*address);
    if (!path) {
        sock_out_printf("Host %s (%s) unreachable\n", args[1].c_str(), addr_to_text(*address).c_str());
        return 1;
    }
    route_show_entry(*path);
    return 0;
}

constexpr cmd_entry<> route_commands[] = {
    {"add", cmd_route_add, 0, 3, "route add <dest addr>[/<bits>] <if name> [<gateway> | direct [metric]]"},
    {"addprivate", cmd_route_add, 0, 3,
     "route addprivate <dest addr>[/<bits>] <if name> [<gateway> | direct [metric]]"},
    {"drop", cmd_route_drop, 0, 2, "route drop <dest addr>[/<bits>]"},
    {"flush", cmd_route_flush},
    {"lookup", cmd_route_lookup, 0, 2, "route lookup <dest addr>"},
};

}  // namespace

int cmd_route(Args args)
{
    return args.size() < 2 ? show_routes() : parse_subcommand(route_commands, args);
}

}  // namespace zav
