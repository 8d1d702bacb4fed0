#include "kernel/text.h"
#include "net/inet/route.h"
#include "net/rip/announce.h"
#include "net/rip/cmd/commands.h"
#include "net/rip/input.h"
#include "net/rip/message.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr i32 FLAG_SPLIT_HORIZON = 0x01;

int cmd_rip_accept(Args args)
{
    rip_refuse_remove(dns_name_to_addr(args[1]));
    return 0;
}

int cmd_rip_add(Args args)
{
    const u32 address = dns_name_to_addr(args[1]);
    const bool split = args.size() > 3 && (txt_decimal(args[3]) & FLAG_SPLIT_HORIZON);
    if (rip_dest_add(address, static_cast<u32>(txt_decimal(args[2])), split))
        return 0;
    sock_out_printf("%s is unreachable\n", addr_to_text(address).c_str());
    return 1;
}

int cmd_rip_drop(Args args)
{
    rip_dest_remove(dns_name_to_addr(args[1]));
    return 0;
}

int cmd_rip_merge(Args args)
{
    return parse_onoff(rip_merge, "RIP merging", args);
}

int cmd_rip_refuse(Args args)
{
    rip_refuse_add(dns_name_to_addr(args[1]));
    return 0;
}

int cmd_rip_request(Args args)
{
    const std::optional<u16> port = args.size() > 2 ? parse_port(args[2]) : RIP_PORT;
    return port && rip_send_request(dns_name_to_addr(args[1]), *port) ? 0 : -1;
}

int cmd_rip_status(Args)
{
    std::string text =
        txt_printf("RIP: sent %u rcvd %u reqst %u resp %u unk %u refused %u\n", rip_stats.sent, rip_stats.rcvd,
                   rip_stats.requests, rip_stats.responses, rip_stats.unknown, rip_stats.refused);
    if (!rip_dest_list.empty())
        text += "Active RIP output interfaces:\nDest Addr       Interval Split\n";
    for (const rip_dest& dest : rip_dest_list)
        text += txt_printf("%-16s%-9u%-6d\n", addr_to_text(dest.address).c_str(), dest.interval, dest.split);
    if (!rip_refuse_list.empty())
        text += "Refusing announcements from gateways:\n";
    for (const rip_refuse& refused : rip_refuse_list)
        text += addr_to_text(refused.address) + '\n';
    sock_out_string(text);
    return 0;
}

int cmd_rip_trace(Args args)
{
    return parse_num_unsigned(rip_trace, "RIP tracing", args);
}

int cmd_rip_ttl(Args args)
{
    return parse_num_long(rip_ttl, "RIP route ttl", args);
}

constexpr cmd_entry<> rip_commands[] = {
    {"accept", cmd_rip_accept, 0, 2, "rip accept <gateway> "},
    {"add", cmd_rip_add, 0, 3, "rip add <dest> <interval> [<flags>]"},
    {"drop", cmd_rip_drop, 0, 2, "rip drop <dest>"},
    {"merge", cmd_rip_merge},
    {"refuse", cmd_rip_refuse, 0, 2, "rip refuse <gateway>"},
    {"request", cmd_rip_request, 0, 2},
    {"status", cmd_rip_status},
    {"trace", cmd_rip_trace},
    {"ttl", cmd_rip_ttl},
};

}  // namespace

int cmd_rip(Args args)
{
    return parse_subcommand(rip_commands, args);
}

int start_rip(Args)
{
    return rip_open() ? 0 : 1;
}

int stop_rip(Args)
{
    rip_close();
    return 0;
}

}  // namespace zav
