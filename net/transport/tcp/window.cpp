// The receive window: which segments it accepts, and where those that come early wait.
#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

// The early segments that are kept: a few, and as many of a small size as the window holds.
constexpr size_t REASM_ALWAYS = 16;
constexpr size_t REASM_SMALL_SIZE = 128;
// Less data than this are not worth the whole receive buffer in which they came.
constexpr size_t REASM_COMPACT_BELOW = 1024;

bool tcp_in_window(const tcb& conn, u32 seq)
{
    return seq - conn.rcv.nxt < conn.rcv.wnd;
}

bool acceptable(const tcb& conn, const tcp_segment& segment)
{
    const u32 seq = segment.header.seq;
    const u32 length = tcp_seq_length(segment);
    if (length == 0) {
        // A peer that has filled the window acknowledges from just beyond it.
        const bool at_edge = seq == conn.rcv.nxt + conn.rcv.wnd && !segment.header.flags.rst;
        return seq == conn.rcv.nxt || tcp_in_window(conn, seq) || at_edge;
    }
    return conn.rcv.wnd > 0 && (tcp_in_window(conn, seq) || tcp_seq_within(conn.rcv.nxt, seq, seq + length - 1));
}

void trim_front(tcb& conn, tcp_segment& segment)
{
    tcp_hdr& header = segment.header;
    if (!tcp_seq_lt(header.seq, conn.rcv.nxt))
        return;
    const u32 old = conn.rcv.nxt - header.seq;
    conn.rxagain += old;
    buf_skip(segment.data, old - std::exchange(header.flags.syn, false));
    header.seq = conn.rcv.nxt;
}

void trim_back(tcb& conn, tcp_segment& segment)
{
    const u32 room = conn.rcv.nxt + conn.rcv.wnd - segment.header.seq;
    if (tcp_data_length(segment) <= room)
        return;
    conn.rxagain += tcp_data_length(segment) - room;
    buf_trim(segment.data, room);
    segment.header.flags.fin = false;
}

}  // namespace

bool tcp_trim_segment(tcb& conn, tcp_segment& segment)
{
    if (!acceptable(conn, segment)) {
        conn.rxagain += tcp_seq_length(segment);
        return false;
    }
    trim_front(conn, segment);
    trim_back(conn, segment);
    return true;
}

void tcp_reasm_add(tcb& conn, tcp_segment segment)
{
    if (conn.reassembly.size() >= REASM_ALWAYS + conn.window / REASM_SMALL_SIZE || !tcp_find_memory())
        return;
    HeapPtr<tcp_reasm_entry> entry = mem_new<tcp_reasm_entry>();
    if (!entry)
        return;
    if (tcp_data_length(segment) < REASM_COMPACT_BELOW)
        buf_compact(segment.data);

    tcp_reasm_entry* later = conn.reassembly.find_if(
        [&](const tcp_reasm_entry& held) { return tcp_seq_gt(held.segment.header.seq, segment.header.seq); });
    entry->segment = std::move(segment);
    conn.reassembly.insert(later, std::move(entry));
}

std::optional<tcp_segment> tcp_reasm_take(tcb& conn)
{
    while (!conn.reassembly.empty() && tcp_seq_ge(conn.rcv.nxt, conn.reassembly.front()->segment.header.seq)) {
        const HeapPtr<tcp_reasm_entry> entry = conn.reassembly.take(*conn.reassembly.front());
        if (tcp_trim_segment(conn, entry->segment))
            return std::move(entry->segment);
    }
    return std::nullopt;
}

}  // namespace zav
