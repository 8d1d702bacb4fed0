/*
 * Lists the AX.25 links, or shows, kicks or resets a single one. The list prints each link's
 * identifier in hexadecimal, and the other commands take it back in that form.
 */
#include "ax25/cmd/commands.h"
#include "ax25/status.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// The last four digits are always the same, so they may be left out.
std::string completed(const std::string& identifier)
{
    // "1a2b" becomes "1a2b0008"; an identifier of any other length is used as it is.
    return identifier.size() == 4 ? identifier + "0008" : identifier;
}

int with_link(const std::string& identifier, void (*action)(axcb&))
{
    // The number comes from the operator and may belong to a link that is gone, so it must pass
    // this lookup before it is used as a control block.
    axcb* link = ax25_link_valid(addr_hex_value(identifier));
    if (!link) {
        sock_out_string("Not a valid control block\n");
        return 1;
    }
    action(*link);
    return 0;
}

}  // namespace

int cmd_ax25_status(Args args)
{
    if (args.size() > 1)
        return with_link(completed(args[1]), [](axcb& link) { sock_out_string(ax25_cb_print(link)); });

    sock_out_string("    &AXB Snd-Q   Rcv-Q   Remote    Local     State\n");
    for (const Handle<axcb>& link : ax25_links.surviving()) {
        if (!sock_out_printf("%8x %-8zu%-8zu%-10s%-10s%s\n", link->id(), buf_queue_len(link->txq),
                             buf_packet_len(link->rxq), ax25_call_format(link->remote).c_str(),
                             ax25_call_format(link->local).c_str(), lapb_state_name(link->state)))
            break;
    }
    return 0;
}

int cmd_ax25_kick(Args args)
{
    return with_link(completed(args[1]), ax25_link_kick);
}

// Takes the identifier as typed, without completing it, so the short form that status and kick
// accept does not work here.
int cmd_ax25_reset(Args args)
{
    return with_link(args[1], ax25_link_reset);
}

}  // namespace zav
