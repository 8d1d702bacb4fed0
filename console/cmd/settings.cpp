#include "console/settings.h"

#include "console/cmd/commands.h"
#include "net/if/iface.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

int take_name_of(u32 address)
{
    const std::optional<std::string> name = dns_addr_to_name(address);
    if (!name) {
        sock_out_string("Interface address not resolved\n");
        return 1;
    }
    host_name = *name;
    sock_out_printf("Hostname set to %s\n", name->c_str());
    return 0;
}

}  // namespace

int cmd_hostname(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s\n", host_name.c_str());
        return 0;
    }
    if (const iface* ifp = if_find_by_name(args[1]))
        return take_name_of(ifp->address);
    host_name = args[1];
    if (host_name.ends_with('.'))
        host_name.pop_back();
    return 0;
}

int cmd_attended(Args args)
{
    return parse_onoff(attended_flag, "Attended flag", args);
}

int cmd_third_party(Args args)
{
    return parse_onoff(third_party_flag, "Third-Party mail flag", args);
}

int cmd_motd(Args args)
{
    if (args.size() > 2) {
        sock_out_string("Usage: motd \"<your message>\"\n");
        return 1;
    }
    if (args.size() < 2)
        sock_out_string(motd_text);
    else
        motd_text = args[1].empty() ? "" : args[1] + '\n';
    return 0;
}

}  // namespace zav
