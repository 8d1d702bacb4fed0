#include "net/inet/icmp.h"

#include "net/inet/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

int cmd_icmp_echo(Args args)
{
    return parse_onoff(icmp_echo_accept, "ICMP echo response accept", args);
}

// Each input counter stands beside its output counter.
int cmd_icmp_status(Args)
{
    for (size_t in = icmpInMsgs, out = icmpOutMsgs; out < icmp_mib.size(); ++in, ++out) {
        sock_out_printf("(%2zu)%-20s%10u     (%2zu)%-20s%10u\n", in, icmp_mib[in].name, icmp_mib[in].value, out,
                        icmp_mib[out].name, icmp_mib[out].value);
    }
    return 0;
}

int cmd_icmp_trace(Args args)
{
    return parse_onoff(icmp_trace, "ICMP tracing", args);
}

constexpr cmd_entry<> icmp_commands[] = {
    {"echo", cmd_icmp_echo},
    {"status", cmd_icmp_status},
    {"trace", cmd_icmp_trace},
};

}  // namespace

int cmd_icmp(Args args)
{
    return parse_subcommand(icmp_commands, args);
}

}  // namespace zav
