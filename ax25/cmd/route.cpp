/*
 * Lists and edits the routes that give the digipeaters and the IP mode for a target. Without
 * further words the table is printed; otherwise the target is parsed first and the command word
 * then picks what is done to its route. Functions return 0 for success and 1 after a complaint.
 */
#include "ax25/route.h"

#include "ax25/cmd/commands.h"
#include "console/lookup.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// Returns the failure code, so that a caller can complain and leave in one statement.
int complain(std::string_view text)
{
    sock_out_string(text);
    return 1;
}

int list_routes()
{
    // Indexed by the route's mode, so the order must follow the values of ax25_ip_mode.
    constexpr std::array MODES = {" IF ", " VC ", " DG "};
    sock_out_string("Target    Type  Mode Digipeaters\n");
    for (const Handle<ax25_route>& route : ax25_routes.surviving()) {
        std::string line = txt_printf("%-10s%-6s%s", ax25_call_format(route->target).c_str(),
                                      route->type == ax25_route_type::local ? "Local" : "Auto",
                                      MODES[static_cast<size_t>(route->mode)]);
        for (const ax25_addr& digipeater : route->digipeaters)
            line += " " + ax25_call_format(digipeater);
        if (!sock_out_string(line + "\n"))
            break;
    }
    return 0;
}

int add_route(const ax25_addr& target, Args words)
{
    const std::optional<ax25_path> path = lookup_digipeaters(words);
    if (!path)
        return 1;
    // The local type protects the entry: the frame layer does not replace such a route with one
    // learned from received frames.
    return ax25_route_set(target, ax25_route_type::local, *path) ? 0 : complain("Failed\n");
}

int set_mode(const ax25_addr& target, Args words)
{
    if (words.empty())
        return complain("Usage: ax25 route mode <target> <mode>\nWhere mode is 'vc', 'datagram' or 'interface'\n");
    // The mode belongs to an existing route, so a target must be added before its mode can be set.
    ax25_route* route = ax25_route_find(target);
    if (!route)
        return complain("Not in table\n");
    // The first letter decides, in lower case only: "d" and "datagram" are the same, "Datagram" is
    // unknown.
    if (words[0].starts_with('d'))
        route->mode = ax25_ip_mode::datagram;
    else if (words[0].starts_with('i'))
        route->mode = ax25_ip_mode::interface;
    else if (words[0].starts_with('v'))
        route->mode = ax25_ip_mode::virtual_circuit;
    else
        return complain("Unknown mode " + words[0] + "\n");
    return 0;
}

}  // namespace

int cmd_ax25_route(Args args)
{
    if (args.size() < 2)
        return list_routes();
    // Each command needs a target. This test also makes sure that there are three words, which
    // subspan(3) below relies on; with exactly three it gives an empty list.
    if (args.size() < 3) {
        return complain("Usage: ax25 route add <target> [digis...]\n"
                        "       ax25 route drop <target>\n"
                        "       ax25 route mode <target> [mode]\n");
    }
    const std::optional<ax25_addr> target = ax25_call_parse(args[2]);
    if (!target)
        return complain("Bad target " + args[2] + "\n");
    if (args[1].starts_with('a'))
        return add_route(*target, args.subspan(3));
    if (args[1].starts_with('d'))
        return ax25_route_del(*target) ? 0 : complain("Not in table\n");
    if (args[1].starts_with('m'))
        return set_mode(*target, args.subspan(3));
    return complain("Unknown command " + args[1] + "\n");
}

}  // namespace zav
