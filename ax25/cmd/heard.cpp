/*
 * Shows which stations were heard on an interface and which were addressed there, and sets or
 * clears that record. Both lists go through show_lists, which picks the interfaces and calls the
 * given function to build the text for one of them. The text is complete before it is written, so
 * the walk over the entries is not interrupted by output.
 */
#include "ax25/heard.h"

#include "ax25/cmd/commands.h"
#include "ax25/frame.h"
#include "ax25/settings.h"
#include "console/lookup.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// Judged by the output function, not by the link type.
bool is_ax25(const iface& ifp)
{
    return ifp.output == ax25_ui_out;
}

std::string since(i64 when)
{
    return txt_format_duration(pc_clock_secs() - when);
}

std::string heard_print_source(const iface& ifp)
{
    std::string text = "Interface  Station   Time since send  Pkts sent\n";
    text += txt_printf("%-9s  %-9s   %12s    %7u\n", ifp.name.c_str(), ax25_link_addr_text(ifp.hwaddr).c_str(),
                       since(ifp.last_sent).c_str(), ifp.frames_sent);
    text += "Station   Time since heard Pkts rcvd : Station   Time since heard Pkts rcvd\n";
    // Two entries share a line, and this is true while the left one waits for its partner. With
    // three entries the third stands alone, and the return adds the newline that it lacks.
    bool half_full = false;
    for (const ax25_heard& entry : heard_sources) {
        if (entry.ifp != &ifp)
            continue;
        const std::string column = txt_printf("%-9s   %12s    %7u", ax25_call_format(entry.addr).c_str(),
                                              since(entry.time).c_str(), entry.count);
        text += half_full ? "  : " + column + "\n" : column;
        half_full = !half_full;
    }
    return half_full ? text + "\n" : text;
}

// Our own frames are timed by the interface's last transmission, others by the list of sources. A
// station that was addressed but never noted as a source gives an empty column.
std::string since_last_frame(const iface& ifp, const ax25_addr& station)
{
    if (ax25_addr_same(station, ax25_if_call(ifp)))
        return since(ifp.last_sent);
    const ax25_heard* source = heard_find_source(ifp, station);
    return source ? since(source->time) : "";
}

std::string heard_print_dest(const iface& ifp)
{
    std::string text = ifp.name + ":\nStation   Last ref         Last heard           Pkts\n";
    for (const ax25_heard& entry : heard_dests) {
        if (entry.ifp == &ifp) {
            text += txt_printf("%-10s%-17s%-17s%8u\n", ax25_call_format(entry.addr).c_str(), since(entry.time).c_str(),
                               since_last_frame(ifp, entry.addr).c_str(), entry.count);
        }
    }
    return text;
}

// For the interface that is named, or for all.
int show_lists(Args args, std::string (*describe)(const iface&))
{
    // An interface without a link address counts as shown, so the loop goes on to the next. False
    // means that the output failed, which ends the list.
    const auto show = [describe](const iface& ifp) { return ifp.hwaddr.empty() || sock_out_string(describe(ifp)); };
    if (args.size() < 2) {
        for (const Handle<iface>& ifp : if_list.surviving()) {
            if (is_ax25(*ifp) && !show(*ifp))
                break;
        }
        return 0;
    }
    const iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (!is_ax25(*ifp)) {
        sock_out_printf("Interface %s not AX.25\n", args[1].c_str());
        return 1;
    }
    show(*ifp);
    return 0;
}

}  // namespace

int cmd_ax25_heard(Args args)
{
    return show_lists(args, heard_print_source);
}

int cmd_ax25_dest(Args args)
{
    return show_lists(args, heard_print_dest);
}

int cmd_ax25_filter(Args args)
{
    if (args.size() < 2) {
        sock_out_string("Usage: ax25 filter <0|1|2|3>\n");
        return 1;
    }
    parse_num_unsigned(ax25_settings.heard_filter, "ax25 heard filter", args);
    // A set bit turns logging off, so a filter of 0 reports both kinds as enabled.
    const auto state = [](u16 bit) { return ax25_settings.heard_filter & bit ? "disabled" : "enabled"; };
    sock_out_printf("Callsign loggin by source %s, by destination %s\n", state(HEARD_NO_SOURCES),
                    state(HEARD_NO_DESTS));
    return 0;
}

int cmd_ax25_flush(Args)
{
    // The heard lists are cleared for every interface, the count of sent frames only for AX.25
    // ones. The time of the last transmission stays.
    for (iface& ifp : if_list) {
        if (is_ax25(ifp))
            ifp.frames_sent = 0;
        heard_clear(ifp);
    }
    return 0;
}

}  // namespace zav
