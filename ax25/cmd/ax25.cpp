/*
 * Dispatches the words after `ax25` through a table of subcommands. Plain numbers and switches are
 * handled in the table itself, by lambdas that hand one field of ax25_settings to a shared parser.
 * Subjects that need more have functions of their own, and those for the station's callsign and
 * the timer type are here. Called without a value, these two print the present one and change
 * nothing.
 */
#include "ax25/cmd/commands.h"
#include "ax25/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// A call that does not parse leaves the old one in force. Interfaces that are already set up keep
// their link address, because ax25_if_setup copied the call into them.
int cmd_ax25_mycall(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s\n", ax25_call_format(ax25_mycall).c_str());
        return 0;
    }
    const std::optional<ax25_addr> call = ax25_call_parse(args[1]);
    if (!call)
        return -1;
    ax25_mycall = *call;
    // Only an empty prompt is filled in, so one that is already there survives a later change of
    // call.
    if (mbx_node_prompt.empty())
        mbx_node_prompt = ax25_call_format(*call) + "} ";
    return 0;
}

int cmd_ax25_timertype(Args args)
{
    // The position of a name is the value of its ax25_timer_type, since the index is cast in both
    // directions. The two must stay in the same order.
    constexpr std::array NAMES = {"exponential", "linear", "original"};
    if (args.size() < 2) {
        sock_out_printf("AX25 timer type is %s\n", NAMES[static_cast<size_t>(ax25_settings.timertype)]);
        return 0;
    }
    for (size_t type = 0; type < NAMES.size(); ++type) {
        // Just the first letter counts: "l" and "Linear" both match index 1. The names must
        // therefore begin with different letters. An empty word matches none and gets the usage
        // line.
        if (txt_lower(args[1][0]) == NAMES[type][0]) {
            ax25_settings.timertype = static_cast<ax25_timer_type>(type);
            return 0;
        }
    }
    sock_out_string("use: ax25 timertype [original|linear|exponential]\n");
    return -1;
}

// "dest" and "hearddest" are two names for the same list.
constexpr cmd_entry<> SUBCOMMANDS[] = {
    {"bc", cmd_ax25_bc},
    {"bcinterval", cmd_ax25_bcinterval},
    {"bckick", cmd_ax25_bckick, 0, 0, "ax25 bckick <iface>"},
    {"bctext", cmd_ax25_bctext},
    {"blimit", +[](Args args) { return parse_num_long(ax25_settings.blimit, "blimit", args); }},
    {"dest", cmd_ax25_dest},
    {"digipeat", +[](Args args) { return parse_onoff(ax25_settings.digipeat, "Digipeat", args); }},
    {"filter", cmd_ax25_filter},
    {"flush", cmd_ax25_flush},
    {"heard", cmd_ax25_heard},
    {"hearddest", cmd_ax25_dest},
    {"irtt", +[](Args args) { return parse_num_long(ax25_settings.irtt, "Initial RTT (ms)", args); }},
    {"kick", cmd_ax25_kick, 0, 2, "ax25 kick <axcb>"},
    {"maxframe", +[](Args args) { return parse_num_unsigned(ax25_settings.maxframe, "Window size (frames)", args); }},
    {"mycall", cmd_ax25_mycall},
    {"paclen", +[](Args args) { return parse_num_unsigned(ax25_settings.paclen, "Max frame length (bytes)", args); }},
    {"pthresh", +[](Args args) { return parse_num_unsigned(ax25_settings.pthresh, "Poll threshold (bytes)", args); }},
    {"reset", cmd_ax25_reset, 0, 2, "ax25 reset <axcb>"},
    {"retry", +[](Args args) { return parse_num_unsigned(ax25_settings.retry, "Retry limit", args); }},
    {"route", cmd_ax25_route},
    {"status", cmd_ax25_status},
    {"t3", +[](Args args) { return parse_num_long(ax25_settings.t3, "Idle poll timer (ms)", args); }},
    {"t4", +[](Args args) { return parse_num_long(ax25_settings.t4, "Link redundancy timer (sec)", args); }},
    {"timertype", cmd_ax25_timertype},
    {"version", +[](Args args) { return parse_num_unsigned(ax25_settings.version, "AX25 version", args); }},
    {"window",
     +[](Args args) { return parse_num_unsigned(ax25_settings.window, "AX25 receive window (bytes)", args); }},
};

}  // namespace

int cmd_ax25(Args args)
{
    return parse_subcommand(SUBCOMMANDS, args);
}

int cmd_autoroute(Args args)
{
    return parse_onoff(ax25_settings.autoroute, "AX.25 IP auto-routing", args);
}

}  // namespace zav
