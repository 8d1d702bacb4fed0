/*
 * Turns a connection block into text for the operator: a line for either of two lists, or a full
 * report. The functions only read the block and return finished strings. Both the view line and
 * the report get their totals from tcp_byte_counts, which works them out from sequence numbers, as
 * no separate count of bytes is read. The report ends with the early segments and the
 * retransmission timer.
 */
#include "net/transport/tcp/status.h"

#include <cinttypes>

#include "kernel/text.h"

namespace zav {
namespace {

struct byte_counts {
    u32 sent = 0;
    u32 received = 0;
};

// The sequence numbers used so far, less those that the state shows SYN and FIN to have taken.
byte_counts tcp_byte_counts(const tcb& conn)
{
    using enum tcp_state;
    // Unsigned subtraction stays right when the sequence numbers have wrapped past 0.
    const u32 sent = conn.snd.una - conn.iss;
    const u32 received = conn.rcv.nxt - conn.irs;
    switch (conn.state) {
    case listen:
    case syn_sent:
        // Nothing has been exchanged yet, and a block that went back to listening may still hold
        // the numbers of its last caller.
        return {};
    case syn_received:
        return {0, received - 1};
    case established:
    case fin_wait_1:
        // synack takes off our SYN once it is acknowledged: iss 1000 and una 1101 make 100 bytes.
        // Our FIN is not acknowledged in these states, so it is not in the difference.
        return {sent - conn.synack, received - 1};
    case fin_wait_2:
        return {sent - 2, received - 1};
    case close_wait:
    case last_ack:
    case closing:
        // The peer's SYN and FIN are both in rcv.nxt, while our own FIN, if sent, still awaits its
        // acknowledgement.
        return {sent - conn.synack, received - 2};
    case time_wait:
        return {sent - 2, received - 2};
    case closed:
        break;
    }
    // A closed block no longer shows whether SYN and FIN were counted, so the plain differences
    // are given.
    return {sent, received};
}

std::string reassembly_text(const tcb& conn)
{
    std::string text = conn.reassembly.empty() ? "" : "Reassembly queue:\n";
    for (const tcp_reasm_entry& entry : conn.reassembly)
        text += txt_printf("  seq x%x %zu bytes\n", entry.segment.header.seq, buf_packet_len(entry.segment.data));
    return text;
}

std::string timer_text(const tcb& conn)
{
    std::string text = conn.backoff > 0 ? txt_printf("Backoff %u ", conn.backoff) : "";
    if (conn.retran)
        text += "Retrying ";
    if (timer_running(conn.rexmit))
        text += txt_printf("Timer running (%" PRId64 "/%" PRId64 " ms) ", timer_read(conn.rexmit),
                           timer_duration(conn.rexmit));
    else
        text += conn.rexmit.state == TIMER_EXPIRE ? "Timer expired " : "Timer stopped ";
    return text + txt_printf("SRTT %" PRId64 " ms Mean dev %" PRId64 " ms\n", conn.rtt.srtt, conn.rtt.mdev);
}

}  // namespace

std::string tcp_status_line(const tcb& conn)
{
    // Marks a listener that makes a new block for each caller, as against one that becomes the
    // connection itself.
    const bool server = conn.state == tcp_state::listen && conn.clone;
    return txt_printf("%8x%6zu%6u  %-23s%-23s%s%s\n", conn.id(), buf_packet_len(conn.rcvq), conn.sndcnt,
                      addr_endpoint_text(conn.local).c_str(), addr_endpoint_text(conn.remote).c_str(),
                      tcp_state_name(conn.state), server ? " (S)" : "");
}

std::string tcp_view_line(const tcb& conn)
{
    const std::string local = addr_endpoint_text(conn.local);
    const std::string ends =
        addr_endpoint_text(conn.remote) + local.substr(local.find(':')) + "/" + tcp_state_name(conn.state);
    const byte_counts bytes = tcp_byte_counts(conn);
    return txt_printf("%4x %-37s%10u %7u %10u %7u\n", conn.id() >> 16, ends.c_str(), bytes.sent, conn.resent,
                      bytes.received, conn.rxagain);
}

std::string tcp_print_tcb(const tcb& conn)
{
    const byte_counts bytes = tcp_byte_counts(conn);
    // The empty strings in the Recv row fill the columns that have a meaning for sending only:
    // Unack, CWind with Thrsh, and MSS.
    return txt_printf("Local: %s Remote: %s State: %s\n", addr_endpoint_text(conn.local).c_str(),
                      addr_endpoint_text(conn.remote).c_str(), tcp_state_name(conn.state)) +
           "      Init seq    Unack     Next Resent CWind Thrsh  Wind  MSS Queue      Total\n" +
           txt_printf("Send:%9x%9x%9x%7u%6u%6u%6u%5u%6u%11u\n", conn.iss, conn.snd.una, conn.snd.nxt, conn.resent,
                      conn.cwind, conn.ssthresh, conn.snd.wnd, conn.mss, conn.sndcnt, bytes.sent) +
           txt_printf("Recv:%9x%9s%9x%7u%12s%6u%5s%6zu%11u\n", conn.irs, "", conn.rcv.nxt, conn.rxagain, "",
                      conn.rcv.wnd, "", buf_packet_len(conn.rcvq), bytes.received) +
           reassembly_text(conn) + timer_text(conn);
}

}  // namespace zav
