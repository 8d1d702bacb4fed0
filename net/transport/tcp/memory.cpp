// What TCP keeps on behalf of its peers, and how it keeps them from taking all of the heap.
#include <algorithm>

#include "net/transport/tcp/internal.h"

namespace zav {
namespace {

// Less data than this are copied to the end of a queue, so that they do not hold a buffer of their own.
constexpr size_t GATHER_BELOW = 256;
constexpr size_t GATHER_BUFFER = 512;

// So many half-open connections are waited for without end; more than that are taken for a flood.
constexpr size_t HALF_OPEN_PATIENCE = 4;
constexpr size_t HALF_OPEN_MAX = 512;

// The connections that may outlive their sockets: one for so many bytes of memory, and a few while it runs low.
constexpr size_t MEMORY_PER_ORPHAN = 4096;
constexpr size_t ORPHANS_ALWAYS = 16;

// Its user has closed it. The peer decides how long it stays, and the number of sockets does not limit such.
bool is_orphan(const tcb& conn)
{
    return !conn.user && conn.state > tcp_state::established;
}

size_t count_of(bool (*kind)(const tcb&))
{
    return std::count_if(tcp_list.begin(), tcp_list.end(), kind);
}

}  // namespace

void tcp_queue_data(Packet& queue, Packet data)
{
    if (!queue || buf_packet_len(data) >= GATHER_BELOW || mem_short())
        return buf_append_chain(queue, std::move(data));
    const NoSwitch pinned;
    for (const Bytes piece : data)
        buf_append_bytes(queue, piece, GATHER_BUFFER);
}

bool tcp_find_memory()
{
    if (mem_plenty())
        return true;
    for (tcb& conn : tcp_list)
        conn.reassembly.clear();
    return mem_plenty();
}

bool tcp_half_open(const tcb& conn)
{
    return conn.clone && !conn.synack && conn.state != tcp_state::listen && conn.state != tcp_state::closed;
}

tcb* tcp_longest_silent(bool (*wanted)(const tcb&))
{
    tcb* last = nullptr;
    for (tcb& conn : tcp_list) {
        if (wanted(conn))
            last = &conn;
    }
    return last;
}

bool tcp_flooded()
{
    return count_of(tcp_half_open) > HALF_OPEN_PATIENCE;
}

void tcp_make_room()
{
    const NoSwitch pinned;
    while (count_of(tcp_half_open) > (tcp_find_memory() ? HALF_OPEN_MAX : HALF_OPEN_PATIENCE))
        tcp_conn_abort(*tcp_longest_silent(tcp_half_open), tcp_reason::timeout);
    while (count_of(is_orphan) > (mem_plenty() ? pc_memory_size() / MEMORY_PER_ORPHAN : ORPHANS_ALWAYS))
        tcp_conn_reset(*tcp_longest_silent(is_orphan));
}

void tcp_mem_squeeze(mem_pressure level)
{
    for (tcb& conn : tcp_list) {
        if (level == MEM_RED)
            conn.reassembly.clear();
        for (tcp_reasm_entry& entry : conn.reassembly)
            buf_compact(entry.segment.data);
        buf_compact(conn.rcvq);
        buf_compact(conn.sndq);
    }
}

}  // namespace zav
