#include "net/inet/arp.h"

#include "kernel/text.h"
#include "net/inet/cmd/commands.h"
#include "net/inet/cmd/hosts.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

std::optional<u16> hwtype_by_name(std::string_view word)
{
    constexpr std::pair<std::string_view, u16> beginnings[] = {
        {"e", ARP_HW_ETHERNET}, {"ax", ARP_HW_AX25},     {"ar", ARP_HW_ARCNET},
        {"n", ARP_HW_NETROM},   {"m", ARP_HW_APPLETALK},
    };
    for (const auto& [beginning, hwtype] : beginnings) {
        if (txt_starts_nocase(word, beginning))
            return hwtype;
    }
    return std::nullopt;
}

bool drop_entry(u16 hwtype, u32 ip)
{
    arp_entry* entry = arp_entry_find(hwtype, ip);
    if (entry)
        arp_entry_delete(*entry);
    return entry != nullptr;
}

int add_permanent(u32 ip, u16 hwtype, const std::string& address, bool pub)
{
    const arp_hwtype& type = arp_hwtypes[hwtype];
    if (!type.scan) {
        sock_out_string("Attach device first\n");
        return 1;
    }
    const std::optional<link_addr> hwaddr = type.scan(address);
    if (!hwaddr) {
        sock_out_printf("Bad callsign %s\n", address.c_str());
        return 1;
    }
    drop_entry(hwtype, ip);
    arp_entry* entry = arp_entry_set(ip, hwtype, *hwaddr, pub);
    if (!entry) {
        sock_out_string("No space!!\n");
        return 1;
    }
    timer_stop(entry->lifetime);
    timer_set(entry->lifetime, 0);
    return 0;
}

int cmd_arp_add(Args args)
{
    const std::optional<u32> ip = lookup_address(args[1]);
    if (!ip)
        return 1;
    const std::optional<u16> hwtype = hwtype_by_name(args[2]);
    if (!hwtype) {
        sock_out_printf("unknown hardware type \"%s\"\n", args[2].c_str());
        return -1;
    }
    return add_permanent(*ip, *hwtype, args[3], args[0].starts_with('p'));
}

int cmd_arp_drop(Args args)
{
    const std::optional<u32> ip = lookup_address(args[1]);
    if (!ip)
        return 1;
    return drop_entry(hwtype_by_name(args[2]).value_or(ARP_HW_NETROM), *ip) ? 0 : -1;
}

int cmd_arp_flush(Args)
{
    for (const Handle<arp_entry>& entry : arp_all()) {
        if (!arp_entry_permanent(*entry))
            arp_entry_delete(*entry);
    }
    return 0;
}

bool show_entry(const arp_entry& entry)
{
    const arp_hwtype& type = arp_hwtypes[entry.hwtype];
    const bool valid = entry.state == arp_state::valid;
    return sock_out_printf("%-16s%-15s%-5lld%-2s%s%s\n", addr_to_text(entry.ip).c_str(), type.name,
                           static_cast<long long>(timer_read(entry.lifetime) / 1000), valid ? "" : "1",
                           valid ? type.format(arp_entry_address(entry)).c_str() : "[unknown]",
                           entry.pub ? " (published)" : "");
}

int arp_show()
{
    sock_out_printf("received %u badtype %u bogus addr %u reqst in %u replies %u reqst out %u\n", arp_stats.received,
                    arp_stats.badtype, arp_stats.bogus, arp_stats.requests_in, arp_stats.replies,
                    arp_stats.requests_out);
    sock_out_string("IP addr         Type           Time Q Addr\n");
    for (const Handle<arp_entry>& entry : arp_all()) {
        if (!show_entry(*entry))
            break;
    }
    return 0;
}

constexpr cmd_entry<> arp_commands[] = {
    {"add", cmd_arp_add, 0, 4, "arp add <hostid> ether|ax25|netrom|arcnet <ether addr|callsign>"},
    {"drop", cmd_arp_drop, 0, 3, "arp drop <hostid> ether|ax25|netrom|arcnet"},
    {"flush", cmd_arp_flush},
    {"publish", cmd_arp_add, 0, 4, "arp publish <hostid> ether|ax25|netrom|arcnet <ether addr|callsign>"},
};

}  // namespace

int cmd_arp(Args args)
{
    return args.size() < 2 ? arp_show() : parse_subcommand(arp_commands, args);
}

}  // namespace zav
