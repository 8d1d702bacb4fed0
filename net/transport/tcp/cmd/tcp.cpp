/*
 * Carries out the operator's `tcp` command. cmd_tcp picks a handler from the table by the first
 * word; a handler then shows or changes a global default, or finds a connection by its identifier
 * and acts on it. Identifiers pass through connection_named, which prints the complaint itself, so
 * a handler just returns on null. The listings stop as soon as the output refuses a line.
 */
#include "net/transport/tcp/tcp.h"

#include <charconv>
#include <cinttypes>

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/tcp/cmd/commands.h"
#include "net/transport/tcp/status.h"

namespace zav {
namespace {

// Complains if the identifier names no connection.
tcb* connection_named(const std::string& id)
{
    tcb* conn = tcp_conn_valid(addr_hex_value(id));
    if (!conn)
        sock_out_string("Not a valid control block\n");
    return conn;
}

// The four characters that `tcp view` shows stand for the whole identifier.
std::string completed(const std::string& id)
{
    // "1a2b" becomes "1a2b0008"; an identifier of any other length is left as it is.
    return id.size() == 4 ? id + "0008" : id;
}

int cmd_tcp_irtt(Args args)
{
    // Given a value, the command changes the default and stops; without one it goes on to list the
    // cached round-trip times.
    parse_num_long(tcp_irtt_default, "TCP default irtt", args);
    if (args.size() > 1)
        return 0;
    for (const tcp_rtt_entry& entry : tcp_rtt_cache) {
        // An address of 0 marks a cache slot without an entry.
        if (entry.address != 0 && !sock_out_printf("%s: srtt %" PRId64 " mdev %" PRId64 "\n",
                                                   addr_to_text(entry.address).c_str(), entry.rtt.srtt, entry.rtt.mdev))
            break;
    }
    return 0;
}

int cmd_tcp_kick(Args args)
{
    tcb* conn = connection_named(completed(args[1]));
    if (!conn)
        return 1;
    tcp_conn_kick(*conn);
    return 0;
}

int cmd_tcp_reset(Args args)
{
    tcb* conn = connection_named(args[1]);
    if (!conn)
        return 1;
    tcp_conn_reset(*conn);
    return 0;
}

int cmd_tcp_rtt(Args args)
{
    tcb* conn = connection_named(args[1]);
    if (!conn)
        return 1;
    // Replaces the smoothed time alone; the mean deviation stays, and later samples go on from
    // this value.
    conn->rtt.srtt = txt_decimal(args[2]);
    return 0;
}

int cmd_tcp_status(Args args)
{
    if (args.size() > 1) {
        // An unknown identifier brings the complaint, yet the command still returns 0.
        if (const tcb* conn = connection_named(completed(args[1])))
            sock_out_string(tcp_print_tcb(*conn));
        return 0;
    }
    sock_out_string(mib_text(tcp_mib) + TCP_STATUS_HEADING);
    for (const Handle<tcb>& conn : tcp_list.surviving()) {
        if (!sock_out_string(tcp_status_line(*conn)))
            break;
    }
    return 0;
}

int cmd_tcp_timertype(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("Tcp timer type is %s\n", tcp_timer_linear ? "linear" : "exponential");
        return 0;
    }
    // The first letter decides, in either case, so "L" and "linear" do the same. Anything else
    // leaves the setting alone.
    const char initial = txt_lower(args[1][0]);
    if (initial != 'l' && initial != 'e') {
        sock_out_string("use: tcp timertype [linear|exponential]\n");
        return -1;
    }
    tcp_timer_linear = initial == 'l';
    return 0;
}

int cmd_tcp_view(Args)
{
    sock_out_string(TCP_VIEW_HEADING);
    for (const Handle<tcb>& conn : tcp_list.surviving()) {
        // Listeners are left out here, while the status listing includes them.
        if (conn->state != tcp_state::listen && !sock_out_string(tcp_view_line(*conn)))
            break;
    }
    return 0;
}

// A window and a segment size each fill 16 bits, and a connection given none of either could never move a byte.
int set_size(u16& value, const char* label, Args args)
{
    // Without an argument there is nothing to check, and the common parser handles the call.
    if (args.size() < 2)
        return parse_num_unsigned(value, label, args);
    const std::string_view word = args[1];
    u32 size = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
    // The whole word must be a number: "1460x" parses as 1460 but stops short of the end. Reading
    // into 32 bits lets 65536 be recognised as too large, where a 16-bit cast would turn it into
    // 0. A refused value leaves the old one in place.
    if (error != std::errc() || end != word.data() + word.size() || size == 0 || size > UINT16_MAX) {
        sock_out_printf("%s must be from 1 to %u\n", label, unsigned{UINT16_MAX});
        return -1;
    }
    value = static_cast<u16>(size);
    return 0;
}

int cmd_tcp_mss(Args args)
{
    return set_size(tcp_mss_default, "TCP MSS", args);
}

int cmd_tcp_syndata(Args args)
{
    return parse_onoff(tcp_syndata_on, "TCP syn+data piggybacking", args);
}

int cmd_tcp_trace(Args args)
{
    return parse_onoff(tcp_trace_on, "TCP state tracing", args);
}

int cmd_tcp_window(Args args)
{
    return set_size(tcp_window_default, "TCP window", args);
}

// The second number is the least count of words, the subcommand included. It is what lets the
// handlers use args[1], and `rtt` args[2], without a test, so it must grow with the words a
// handler reads.
constexpr cmd_entry<> SUBCOMMANDS[] = {
    {"irtt", cmd_tcp_irtt},
    {"kick", cmd_tcp_kick, 0, 2, "tcp kick <tcb>"},
    {"mss", cmd_tcp_mss},
    {"reset", cmd_tcp_reset, 0, 2, "tcp reset <tcb>"},
    {"rtt", cmd_tcp_rtt, 0, 3, "tcp rtt <tcb> <val>"},
    {"status", cmd_tcp_status},
    {"syndata", cmd_tcp_syndata},
    {"timertype", cmd_tcp_timertype},
    {"trace", cmd_tcp_trace},
    {"view", cmd_tcp_view},
    {"window", cmd_tcp_window},
};

}  // namespace

int cmd_tcp(Args args)
{
    return parse_subcommand(SUBCOMMANDS, args);
}

}  // namespace zav
