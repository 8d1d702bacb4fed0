/*
 * Keeps the connection blocks, the settings and counters of TCP, and the round-trip times
 * remembered for each peer. A block enters tcp_list through tcp_tcb_new, gets its first sequence
 * number from tcp_init_iss, and from then on changes state through tcp_state_change, which counts
 * the change before it calls up to the user. Closing takes the same path, after the timers have
 * been stopped. The order of the list matters too: lookups by address bring a block to the front.
 */
#include <algorithm>

#include "kernel/bytes.h"
#include "net/transport/tcp/internal.h"
#include "net/transport/tcp/siphash.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"

namespace zav {

u16 tcp_window_default = 2048;
u16 tcp_mss_default = 512;
i32 tcp_irtt_default = 5000;
// With this on, the third back-off waits 4 times the base instead of 8.
bool tcp_timer_linear = false;
// While this is off, nothing but the SYN goes out until the peer has acknowledged it.
bool tcp_syndata_on = false;
bool tcp_trace_on = false;

List<tcb> tcp_list;
std::array<tcp_rtt_entry, 16> tcp_rtt_cache;

// The tcp constants index this table, so the two nameless entries must stay to keep the others in
// place.
std::array<mib_slot, tcpOutRsts + 1> tcp_mib = {{
    {},
    {"tcpRtoAlgorithm", 4},  // Van Jacobson's
    {"tcpRtoMin"},
    {"tcpRtoMax", UINT32_MAX},
    {"tcpMaxConn", UINT32_MAX},
    {"tcpActiveOpens"},
    {"tcpPassiveOpens"},
    {"tcpAttemptFails"},
    {"tcpEstabResets"},
    {"tcpCurrEstab"},
    {"tcpInSegs"},
    {"tcpOutSegs"},
    {"tcpRetransSegs"},
    {},
    {"tcpInErrs"},
    {"tcpOutRsts"},
}};

namespace {

// Drawn once, when the program starts. pc_random_secure gives a little less than 32 bits at a time.
const siphash_key ISS_KEY = [] {
    const auto word = [] { return u64{pc_random_secure(UINT32_MAX)} << 32 | pc_random_secure(UINT32_MAX); };
    return siphash_key{word(), word()};
}();

void count_change(tcp_state old, tcp_state now)
{
    using enum tcp_state;
    // Going back to listen counts as an end too, as when a half-open caller is reset and its
    // listener waits for another.
    const bool ended = now == closed || now == listen;
    if (old == closed && now == syn_sent)
        ++tcp_mib[tcpActiveOpens].value;
    if (old == listen && now == syn_received)
        ++tcp_mib[tcpPassiveOpens].value;
    if ((old == syn_sent || old == syn_received) && ended)
        ++tcp_mib[tcpAttemptFails].value;
    // A move from established to close_wait takes one off here and adds it again below, so
    // tcpCurrEstab stays as it was.
    if (old == established || old == close_wait) {
        tcp_mib[tcpEstabResets].value += ended;
        --tcp_mib[tcpCurrEstab].value;
    }
    if (now == established || now == close_wait)
        ++tcp_mib[tcpCurrEstab].value;
}

tcp_rtt_entry& rtt_slot(u32 address)
{
    return tcp_rtt_cache[address % tcp_rtt_cache.size()];
}

}  // namespace

const char* tcp_state_name(tcp_state state)
{
    static constexpr std::array NAMES = {"Closed",      "Listen",     "SYN sent",   "SYN received",
                                         "Established", "FIN wait 1", "FIN wait 2", "Close wait",
                                         "Last ACK",    "Closing",    "Time wait"};
    // The names must follow the order of the enumeration, counted from closed.
    return NAMES[static_cast<size_t>(state) - static_cast<size_t>(tcp_state::closed)];
}

const char* tcp_reason_name(tcp_reason reason)
{
    static constexpr std::array NAMES = {"Normal", "Reset/Refused", "Timeout", "ICMP"};
    return NAMES[static_cast<size_t>(reason)];
}

tcb* tcp_tcb_find(ipsock local, ipsock remote)
{
    tcb* found = tcp_list.find_if([&](const tcb& conn) { return conn.remote == remote && conn.local == local; });
    if (found)
        tcp_list.move_to_front(*found);
    return found;
}

tcb* tcp_conn_valid(u32 id)
{
    return tcp_list.find_if([id](const tcb& conn) { return conn.id() == id; });
}

tcb& tcp_tcb_new(HeapPtr<tcb> fresh, ipsock local, ipsock remote)
{
    tcb& conn = tcp_list.push_front(std::move(fresh));
    conn.local = local;
    conn.remote = remote;
    // At least 1, since a segment size of 0 would let nothing be sent. The congestion window
    // starts at one segment.
    conn.mss = conn.cwind = std::clamp<u32>(tcp_mss_default, 1, TCP_MSS_MAX);
    const rtt_estimate* known = tcp_rtt_cache_find(remote.address);
    conn.rtt = known ? *known : rtt_estimate{.srtt = tcp_irtt_default};
    // Both timers hold the address of the block, so it must not move while they can fire.
    conn.rexmit.func = [&conn] { tcp_rexmit_timer(conn); };
    conn.untaken.func = [&conn] { tcp_conn_abort(conn, tcp_reason::timeout); };
    return conn;
}

// A clock of 4 microseconds, so that a new connection of the same two ends starts beyond the old one's numbers, from a
// place that only those ends give and nobody else can work out (RFC 6528).
u32 tcp_iss_for(ipsock local, ipsock remote)
{
    std::array<u8, 12> ends{};
    pc_put_be32(ends, 0, local.address);
    pc_put_be32(ends, 4, remote.address);
    pc_put_be16(ends, 8, local.port);
    pc_put_be16(ends, 10, remote.port);
    // The sum is cut to 32 bits and wraps as sequence numbers do, the clock's part after about 4.8
    // hours.
    return static_cast<u32>(pc_clock_us() / 4 + siphash_2_4(ISS_KEY, ends));
}

void tcp_init_iss(tcb& conn)
{
    // Both ends must be set by now, as they go into the number.
    conn.iss = tcp_iss_for(conn.local, conn.remote);
    conn.snd.una = conn.snd.nxt = conn.snd.ptr = conn.snd.wl2 = conn.rtt_seq = conn.iss;
    // Our SYN takes one number. It is added, not assigned, because data may already be queued and
    // counted.
    ++conn.sndcnt;
    conn.force = true;
}

void tcp_state_change(tcb& conn, tcp_state state)
{
    const tcp_state old = std::exchange(conn.state, state);
    if (tcp_trace_on)
        pc_console_printf("TCB %x %s -> %s\n", conn.id(), tcp_state_name(old), tcp_state_name(state));
    count_change(old, state);

    // s_upcall may free the connection, so the block is touched again only if the handle still
    // holds. Callers must check in the same way after this returns.
    const Handle<tcb> alive = &conn;
    if (conn.upcalls.s_upcall)
        conn.upcalls.s_upcall(conn, old);
    const bool may_send = state == tcp_state::syn_received || state == tcp_state::established;
    if (may_send && alive && conn.upcalls.t_upcall)
        conn.upcalls.t_upcall(conn);
}

void tcp_close_self(tcb& conn, tcp_reason reason)
{
    timer_stop(conn.rexmit);
    timer_stop(conn.untaken);
    // Must be set before the state changes, because the upcall may ask for it and the block may be
    // gone afterwards.
    conn.reason = reason;
    conn.reassembly.clear();
    tcp_state_change(conn, tcp_state::closed);
}

const rtt_estimate* tcp_rtt_cache_find(u32 address)
{
    const tcp_rtt_entry& slot = rtt_slot(address);
    // Address 0 marks an empty slot and so never matches. The pointer leads into the cache, where
    // a later update can overwrite it, so copy the estimate at once.
    return address != 0 && slot.address == address ? &slot.rtt : nullptr;
}

void tcp_rtt_cache_update(u32 address, i64 rtt)
{
    if (address == 0)
        return;
    if (tcp_rtt_entry& slot = rtt_slot(address); slot.address == address)
        rtt_update(slot.rtt, rtt);
    else
        slot = {address, {.srtt = rtt}};
}

}  // namespace zav
