/*
 * Attaches an AX.25 over IP interface from a name, an MTU, a remote host and, if given, a link
 * address.
 */
#include "ax25/axip.h"

#include "ax25/cmd/commands.h"
#include "ax25/settings.h"
#include "kernel/text.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// Empty if the interface can be made.
std::string objection(const std::string& name, u32 remote)
{
    if (if_find_by_name(name))
        return "interface " + name + " already attached\n";
    if (!axip_has_room())
        return "too many AX25 interfaces attached\n";
    return remote == 0 ? "invalid address\n" : "";
}

}  // namespace

int axip_attach(Args args)
{
    const u32 remote = dns_name_to_addr(args[3]);  // first, because it may wait
    // These tests meet the preconditions of axip_port_open. Made before the lookup, they could be
    // out of date by the time it returned, as another process may have taken the name.
    if (const std::string complaint = objection(args[1], remote); !complaint.empty()) {
        sock_out_string(complaint);
        return -1;
    }
    iface& ifp = axip_port_open(args[1], static_cast<u16>(txt_decimal(args[2])), remote);
    // An address that cannot be read leaves the interface with the one it was opened with.
    if (args.size() > 4)
        ifp.hwaddr = ax25_link_addr_scan(args[4]).value_or(ifp.hwaddr);
    if (!ax25_settings.digipeat)
        sock_out_string("Warning: AX.25 Digipeating is still disabeled!\n");
    return 0;
}

}  // namespace zav
