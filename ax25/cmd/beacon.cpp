/*
 * Lets the operator control the beacons: which interfaces take part, how often they are sent, what
 * they say, and sending one at once. The commands change the interface's flag and the shared text
 * and timer, which the timer's handler reads when it next runs.
 */
#include "ax25/beacon.h"

#include <cinttypes>

#include "ax25/cmd/commands.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

iface* ax25_iface_check(const std::string& name)
{
    iface* ifp = if_find_by_name(name);
    if (ifp && ifp->type == link_type::ax25)
        return ifp;
    sock_out_string(ifp ? "not an AX.25 interface\n" : "unknown interface\n");
    return nullptr;
}

}  // namespace

int cmd_ax25_bc(Args args)
{
    if (args.size() > 1) {
        iface* ifp = ax25_iface_check(args[1]);
        if (!ifp)
            return 1;
        // Dropping the first word puts the interface's name where the parser expects the command,
        // and the switch after it: "bc ax0 on" is passed on as "ax0 on".
        return parse_onoff(ifp->beacon, txt_printf("Interface %s broadcast ", args[1].c_str()).c_str(),
                           args.subspan(1));
    }
    sock_out_string("Interface\tBroadcast\n");
    for (const Handle<iface>& ifp : if_list.surviving()) {
        if (ifp->type == link_type::ax25)
            sock_out_printf("%s\t\t%s\n", ifp->name.c_str(), ifp->beacon ? "on" : "off");
    }
    return 0;
}

int cmd_ax25_bcinterval(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("Broadcast timer %" PRId64 "/%" PRId64 " seconds\n", timer_read(ax25_beacon_timer) / 1000,
                        timer_duration(ax25_beacon_timer) / 1000);
        return 0;
    }
    timer_stop(ax25_beacon_timer);
    // Seconds become milliseconds in 64 bits, so 600 gives 600000. A negative number counts as 0.
    timer_start(ax25_beacon_timer, std::max(txt_decimal(args[1]), 0) * i64{1000});
    return 0;
}

int cmd_ax25_bckick(Args args)
{
    if (args.size() < 2) {
        sock_out_string("you need to specify an interface\n");
        return 1;
    }
    iface* ifp = ax25_iface_check(args[1]);
    if (!ifp)
        return 1;
    if (!ifp->beacon) {
        sock_out_string("Not enabled\n");
        return 1;
    }
    ax25_beacon_out(*ifp);
    // There is one timer for all interfaces, so a beacon sent by hand also puts off the next round
    // on the others.
    timer_start(ax25_beacon_timer);
    return 0;
}

int cmd_ax25_bctext(Args args)
{
    if (args.size() < 2)
        sock_out_printf("Broadcast text: %s\n", ax25_beacon_text.value_or("").c_str());
    else
        ax25_beacon_text = args[1];
    return 0;
}

}  // namespace zav
