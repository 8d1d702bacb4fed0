#include "net/if/trace.h"

#include "console/lookup.h"
#include "console/session.h"
#include "kernel/text.h"
#include "net/if/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

constexpr u16 TRACE_DUMPS = TRACE_ASCII | TRACE_HEX;

struct trace_keyword {
    std::string_view name;
    u16 sets;
    u16 clears;
};

// The order decides what an abbreviation means.
constexpr trace_keyword keywords[] = {
    {"input", TRACE_RECEIVED, 0},
    {"-input", 0, TRACE_RECEIVED},
    {"output", TRACE_SENT, 0},
    {"-output", 0, TRACE_SENT},
    {"broadcast", 0, TRACE_NO_BROADCASTS},
    {"-broadcast", TRACE_NO_BROADCASTS, 0},
    {"raw", TRACE_RAW, 0},
    {"-raw", 0, TRACE_RAW},
    {"ascii", TRACE_ASCII, TRACE_DUMPS},
    {"-ascii", 0, TRACE_DUMPS},
    {"hex", TRACE_HEX, TRACE_DUMPS},
    {"-hex", TRACE_ASCII, TRACE_DUMPS},
    {"off", 0, UINT16_MAX},
};

u16 changed_flags(u16 flags, std::string_view word)
{
    for (const trace_keyword& keyword : keywords) {
        if (keyword.name.starts_with(word))
            return (flags & ~keyword.clears) | keyword.sets;
    }
    return txt_hex_value(word);
}

std::string trace_show(const iface& ifp)
{
    const u16 flags = ifp.trace_flags;
    std::string text = ifp.name + ':';
    if (ifp.kiss_port != 0)
        return text + " trace on master interface only.\n";
    if (!(flags & (TRACE_RECEIVED | TRACE_SENT | TRACE_RAW)))
        return text + " tracing off\n";
    if (flags & TRACE_RECEIVED)
        text += " input";
    if (flags & TRACE_SENT)
        text += " output";
    if (flags & TRACE_NO_BROADCASTS)
        text += " - no broadcasts";
    text += flags & TRACE_HEX ? " (Hex/ASCII dump)" : flags & TRACE_ASCII ? " (ASCII dump)" : " (headers only)";
    if (flags & TRACE_RAW)
        text += " Raw output";
    if (ifp.trace_file)
        text += " trace file: " + ifp.trace_name;
    return text + '\n';
}

// Gives the complaint, if there is one.
std::string set_trace(iface& ifp, Args args)
{
    ifp.trace_flags = changed_flags(ifp.trace_flags, args[2]);
    ifp.trace_file.close();
    if (args.size() < 4)
        return "";
    ifp.trace_name = args[3];
    ifp.trace_file = File::open(ifp.trace_name, file_mode::append);
    return ifp.trace_file ? "" : "Can't write to " + ifp.trace_name + '\n';
}

}  // namespace

int cmd_trace(Args args)
{
    if (!session_is_operator()) {
        sock_out_printf("Tracing only on console screen\n");
        return 1;
    }
    if (args.size() == 1) {
        for (const Handle<iface>& ifp : if_list.surviving())
            sock_out_string(trace_show(*ifp));
        return 0;
    }
    iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (ifp->kiss_port != 0) {
        sock_out_printf("No trace on this interface - use master.\n");
        return 1;
    }
    const std::string complaint = args.size() > 2 ? set_trace(*ifp, args) : "";
    sock_out_string(complaint + trace_show(*ifp));
    return 0;
}

}  // namespace zav
