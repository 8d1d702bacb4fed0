#include "net/inet/ip.h"

#include "console/lookup.h"
#include "kernel/text.h"
#include "net/inet/access.h"
#include "net/inet/cmd/commands.h"
#include "net/inet/cmd/hosts.h"
#include "net/inet/reassembly.h"
#include "net/inet/route.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

// What the word "all" means as a port.
constexpr u16 ALL_PORTS_LOW = 1;
constexpr u16 ALL_PORTS_HIGH = 65534;

int show_access()
{
    std::string text = "IP Address      Mask Interface     Low Port High Port State\n";
    for (const ip_access_group& group : ip_access_list) {
        for (const ip_access_entry& entry : group.entries) {
            const ip_access_match& match = entry.match;
            text += txt_printf(
                "%-16s%4u %-13s%9u%10u %-6s\n", match.address != 0 ? addr_to_text(match.address).c_str() : "all",
                match.bits, group.ifp->name.c_str(), match.low_port, match.high_port, entry.permit ? "permit" : "deny");
        }
    }
    sock_out_string(text);
    return 0;
}

// A low port of 0 stands for every port. Nothing after the complaint about a port.
std::optional<ip_access_match> access_match(ip_prefix prefix, Args ports)
{
    ip_access_match match = {prefix.address, prefix.bits};
    if (ports.empty())
        return match;
    const bool all = ports[0] == "all";
    const std::optional<u16> low = all ? ALL_PORTS_LOW : parse_port(ports[0], 0);
    const std::optional<u16> high = ports.size() > 1 ? parse_port(ports[1], 0) : all ? ALL_PORTS_HIGH : low;
    if (!low || !high)
        return std::nullopt;
    match.low_port = *low;
    match.high_port = *high;
    return match;
}

int cmd_ip_access(Args args)
{
    if (args.size() == 1)
        return show_access();
    const std::string& action = args[1];
    if (args.size() < 4 || (action != "permit" && action != "deny" && action != "delete")) {
        sock_out_string(
            " Format: ip access <permit|deny|delete> <dest addr>[/<bits>] <if name> [lowport [highport]]\n");
        return 1;
    }
    const std::optional<ip_prefix> prefix = lookup_prefix(args[2], "all");
    if (prefix && (prefix->address & ~route_mask(prefix->bits)) != 0) {
        // It would match no address at all.
        sock_out_printf("Host bits set in %s\n", args[2].c_str());
        return 1;
    }
    iface* ifp = prefix ? lookup_interface(args[3]) : nullptr;
    if (!ifp)
        return 1;

    const std::optional<ip_access_match> match = access_match(*prefix, args.subspan(4));
    if (!match)
        return 1;
    const bool deleting = action == "delete";
    if (deleting ? ip_access_delete(*ifp, *match) : ip_access_add(*ifp, *match, action == "permit"))
        return 0;
    sock_out_string(deleting ? "Not found.\n" : "No space!!\n");
    return 1;
}

int cmd_ip_address(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s\n", addr_to_text(ip_host_addr).c_str());
        return 0;
    }
    const std::optional<u32> address = lookup_address(args[1]);
    if (!address)
        return 1;
    ip_host_addr = *address;
    return 0;
}

// Neither setting may be 0: the station would send datagrams that die at once, or keep fragments for ever.
int set_slot(ip_counter setting, const char* label, Args args, i32 most)
{
    i32 value = static_cast<i32>(ip_mib[setting].value);
    if (args.size() < 2)
        return parse_num_long(value, label, args);
    const std::optional<i64> given = txt_number(args[1], 1, most);
    if (!given) {
        sock_out_printf("%s must be 1 to %d\n", label, most);
        return 1;
    }
    ip_mib[setting].value = static_cast<u32>(*given);
    return 0;
}

int cmd_ip_rtimer(Args args)
{
    return set_slot(ipReasmTimeout, "IP reasm timeout (sec)", args, INT32_MAX);
}

int cmd_ip_ttl(Args args)
{
    return set_slot(ipDefaultTTL, "IP Time-to-live", args, UINT8_MAX);
}

std::string reassembly_text(const ip_reasm& reasm)
{
    std::string text = txt_printf("src %s dest %s id %u pctl %u time %lld len %zu\n",
                                  addr_to_text(reasm.source).c_str(), addr_to_text(reasm.dest).c_str(), reasm.id,
                                  reasm.protocol, static_cast<long long>(timer_read(reasm.lifetime)), reasm.total);
    for (const ip_frag& frag : reasm.frags)
        text += txt_printf(" offset %zu last %zu\n", frag.first, frag.last);
    return text;
}

int cmd_ip_status(Args)
{
    std::string text = mib_text(ip_mib);
    if (!ip_reasm_list.empty())
        text += "Reassembly fragments:\n";
    for (const ip_reasm& reasm : ip_reasm_list)
        text += reassembly_text(reasm);
    sock_out_string(text);
    return 0;
}

constexpr cmd_entry<> ip_commands[] = {
    {"access", cmd_ip_access}, {"address", cmd_ip_address}, {"rtimer", cmd_ip_rtimer},
    {"status", cmd_ip_status}, {"ttl", cmd_ip_ttl},
};

}  // namespace

int cmd_ip(Args args)
{
    return parse_subcommand(ip_commands, args);
}

}  // namespace zav
