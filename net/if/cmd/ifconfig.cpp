#include "console/lookup.h"
#include "kernel/text.h"
#include "net/if/cmd/commands.h"
#include "net/inet/address.h"
#include "net/inet/route.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

std::string traffic_line(const char* direction, u32 datagrams, u32 frames, i64 last)
{
    return txt_printf("           %s: ip %u tot %u idle %s\n", direction, datagrams, frames,
                      txt_format_duration(pc_clock_secs() - last).c_str());
}

std::string if_show(const iface& ifp)
{
    std::string text = txt_printf("%-10s IP addr %s MTU %u Link encap %s\n", ifp.name.c_str(),
                                  addr_to_text(ifp.address).c_str(), ifp.mtu, ifp.encap ? ifp.encap->name : "not set");
    if (ifp.encap && ifp.encap->to_text && ifp.hwaddr.size() == ifp.encap->address_length)
        text += "           Link addr " + ifp.encap->to_text(ifp.hwaddr) + '\n';
    text += txt_printf("           flags %u trace 0x%x netmask 0x%08x broadcast %s\n", ifp.connected_mode,
                       ifp.trace_flags, ifp.netmask, addr_to_text(ifp.broadcast).c_str());
    if (ifp.forward)
        text += "           output forward to " + ifp.forward->name + '\n';
    text += traffic_line("sent", ifp.ip_sent, ifp.frames_sent, ifp.last_sent);
    text += traffic_line("recv", ifp.ip_received, ifp.frames_received, ifp.last_received);
    if (!ifp.description.empty())
        text += "           descr: " + ifp.description;
    return text;
}

int set_broadcast(Args args, Handle<iface> ifp)
{
    const std::optional<u32> broadcast = lookup_host(args[1]);
    if (!broadcast || !ifp)
        return 1;
    const route* old = route_find_exact(ifp->broadcast, ROUTE_HOST_BITS);
    if (old && old->ifp == ifp)
        route_remove(ifp->broadcast, ROUTE_HOST_BITS);
    ifp->broadcast = *broadcast;
    route_set(*broadcast, ROUTE_HOST_BITS, 0, *ifp, 1, 0, true);
    return 0;
}

int set_description(Args args, Handle<iface> ifp)
{
    ifp->description = args[1].empty() ? "" : args[1] + '\n';
    return 0;
}

int set_encapsulation(Args args, Handle<iface> ifp)
{
    if (if_set_encap(*ifp, args[1]))
        return 0;
    sock_out_printf("Encapsulation mode '%s' unknown\n", args[1].c_str());
    return 1;
}

int set_forward(Args args, Handle<iface> ifp)
{
    iface* other = if_find_by_name(args[1]);
    ifp->forward = other == ifp ? nullptr : other;
    return 0;
}

int set_ip_address(Args args, Handle<iface> ifp)
{
    const std::optional<u32> address = lookup_host(args[1]);
    if (!address || !ifp)
        return 1;
    ifp->address = *address;
    return 0;
}

int set_link_address(Args args, Handle<iface> ifp)
{
    const auto address = ifp->encap && ifp->encap->from_text ? ifp->encap->from_text(args[1]) : std::nullopt;
    if (!address) {
        sock_out_printf("Can't set link address\n");
        return 1;
    }
    ifp->hwaddr = *address;
    return 0;
}

int set_mtu(Args args, Handle<iface> ifp)
{
    ifp->mtu = static_cast<u16>(txt_decimal(args[1]));
    return 0;
}

// A new interface has the mask 0, whose prefix is that of the default route. The operator's default route must stay.
void remove_network_route(const iface& ifp)
{
    const unsigned bits = if_mask_bits(ifp.netmask);
    const route* old = route_find_exact(ifp.address & ifp.netmask, bits);
    if (old && (bits > 0 || (old->ifp == &ifp && old->gateway == 0 && old->metric == 0)))
        route_remove(old->target, bits);
}

// Ones, then zeros.
bool is_contiguous(u32 netmask)
{
    return (~netmask & (~netmask + 1)) == 0;
}

int set_netmask(Args args, Handle<iface> ifp)
{
    const u32 netmask = addr_hex_value(args[1]);
    if (!is_contiguous(netmask)) {
        sock_out_printf("Bad netmask %s; write it in hex, as 0xffffff00\n", args[1].c_str());
        return 1;
    }
    remove_network_route(*ifp);
    ifp->netmask = netmask;
    route_set(ifp->address, if_mask_bits(ifp->netmask), 0, *ifp, 0, 0, false);
    return 0;
}

constexpr cmd_entry<Handle<iface>> settings[] = {
    {"broadcast", set_broadcast},
    {"description", set_description},
    {"encapsulation", set_encapsulation},
    {"forward", set_forward},
    {"ipaddress", set_ip_address},
    {"linkaddress", set_link_address},
    {"mtu", set_mtu},
    {"netmask", set_netmask},
    {"rxbuf", cmd_noop},
};

}  // namespace

int cmd_ifconfig(Args args)
{
    if (args.size() == 1) {
        for (const Handle<iface>& ifp : if_list.surviving())
            sock_out_string(if_show(*ifp));
        return 0;
    }
    const Handle<iface> ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (args.size() == 2) {
        sock_out_string(if_show(*ifp) + (ifp->show ? ifp->show(*ifp) : ""));
        return 0;
    }
    if (args.size() == 3) {
        sock_out_printf("Argument missing\n");
        return 1;
    }
    // Each pair, with the word in front of it standing for the command.
    for (size_t value = 3; ifp && value < args.size(); value += 2)
        parse_subcommand<Handle<iface>>(settings, args.subspan(value - 2, 3), ifp);
    return 0;
}

int cmd_detach(Args args)
{
    iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (!if_detach(*ifp))
        sock_out_printf("Can't detach loopback or encap interface\n");
    return 0;
}

}  // namespace zav
