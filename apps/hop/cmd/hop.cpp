#include "apps/hop/check.h"
#include "apps/hop/cmd/commands.h"
#include "kernel/options.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {
namespace {

constexpr const char* CHECK_USAGE = "check <host>";
constexpr size_t CHECK_STACK = 2048;

int cmd_hop_check(Args args)
{
    const scanned_options scanned = getopt(args, "n");
    sock_out_string(scanned.complaints);
    if (scanned.operands.empty()) {
        sock_out_printf("Usage: %s\n", CHECK_USAGE);
        return 1;
    }
    bool show_names = true;
    for (const option& given : scanned.options)
        show_names &= given.letter != 'n';
    return hop_check(scanned.operands[0], show_names);
}

int set_within(u16& setting, u16 most, const char* label, const char* complaint, Args args)
{
    u16 value = setting;
    if (const int result = parse_num_unsigned(value, label, args))
        return result;
    if (value == 0 || value > most) {
        pc_console_write(complaint);
        return 1;
    }
    setting = value;
    return 0;
}

int cmd_hop_maxttl(Args args)
{
    return set_within(hop_config.maxttl, 255, "Max attempts to reach host", "Must be  0 < x <= 255\n", args);
}

int cmd_hop_maxwait(Args args)
{
    return set_within(hop_config.maxwait, UINT16_MAX, "# secs to wait for reply to query", "Must be >= 0\n", args);
}

int cmd_hop_queries(Args args)
{
    return set_within(hop_config.queries, 5, "# queries each attempt", "Must be  0 < x <= 5\n", args);
}

int cmd_hop_trace(Args args)
{
    return parse_onoff(hop_config.trace, "HOPCHECK tracing", args);
}

constexpr cmd_entry<> hop_commands[] = {
    {"check", cmd_hop_check, CHECK_STACK, 2, CHECK_USAGE},
    {"maxttl", cmd_hop_maxttl},
    {"maxwait", cmd_hop_maxwait},
    {"queries", cmd_hop_queries},
    {"trace", cmd_hop_trace},
};

}  // namespace

int cmd_hop(Args args)
{
    return parse_subcommand(hop_commands, args);
}

}  // namespace zav
