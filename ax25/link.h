// AX.25 links: the control block of one connection, the list of them, and the calls that their users make.
// A call that changes a link's state runs an upcall, which may free the link.
#pragma once

#include "ax25/header.h"
#include "ax25/segment.h"
#include "kernel/rtt.h"
#include "kernel/timer.h"
#include "net/if/iface.h"

namespace zav {

struct axcb;

enum class lapb_state { disconnected, listening, conn_pending, disc_pending, connected, recovery };
enum class lapb_reason : u8 { normal, dm_received, timeout };

const char* lapb_state_name(lapb_state state);
const char* lapb_reason_name(lapb_reason reason);

// Each may be null, and each may yield or free the link.
struct ax25_upcalls {
    void (*receive)(axcb& link, size_t waiting) = nullptr;
    void (*transmit)(axcb& link, size_t room) = nullptr;
    void (*state)(axcb& link, lapb_state old_state, lapb_state new_state) = nullptr;
};

// Those of a link that a peer or IP has opened. Filled by station/.
extern const ax25_upcalls& ax25_default_upcalls;

struct axcb : ControlBlock {
    Handle<iface> ifp;  // null only while listening
    ax25_addr local;
    ax25_addr remote;
    lapb_state state = lapb_state::disconnected;
    lapb_reason reason = lapb_reason::normal;
    bool clone = false;  // listening: every incoming link gets a socket of its own
    ax25_upcalls upcalls;
    Handle<Record> user;

    unsigned maxframe = 0;
    size_t paclen = 0;
    size_t window = 0;  // we are busy while rxq holds this much
    size_t pthresh = 0;
    unsigned proto = 0;
    unsigned maxretry = 0;

    PacketQueue txq;  // an I field each, PID first; those not yet acknowledged are at the head
    unsigned vs = 0;
    unsigned unack = 0;
    unsigned retries = 0;
    bool remotebusy = false;
    bool rewound = false;  // at the peer's wish, since the last acknowledgement or expiry of T1
    bool closing = false;  // disconnects once the peer has all that is queued

    Packet rxq;
    ax25_reassembly reasm;
    unsigned vr = 0;
    bool rejsent = false;
    std::optional<lapb_type> response;  // the acknowledgement that we owe

    timer t1;  // retransmission
    timer t3;  // idle poll
    timer t4;  // redundancy: closes a link that carries nothing
    rtt_estimate rtt;
    bool rtt_run = false;
    bool retrans = false;  // the frame that is being timed makes no sample
    unsigned rtt_seq = 0;
    i64 rtt_time = 0;
};

// Most recently used first.
extern List<axcb> ax25_links;

// A disconnected link with the current settings; null when memory is short. Where there are too many links already,
// it takes the place of the idlest one that has no user.
axcb* ax25_cb_new(iface* ifp, const ax25_addr& local, const ax25_addr& remote);
axcb* ax25_cb_find(const ax25_addr& local, const ax25_addr& remote);
void ax25_cb_free(axcb& link);
// The link that the operator names, or null.
axcb* ax25_link_valid(u32 id);

enum class ax25_open_mode { passive, active, server };

// A passive link has no interface and no remote address. Null if the two stations have a link already.
axcb* ax25_link_open(iface* ifp, const ax25_addr& local, std::optional<ax25_addr> remote, ax25_open_mode mode,
                     const ax25_upcalls& upcalls, Record* user);

// Queues a stream of bytes, in frames of at most paclen. May wait for memory; false if the link went meanwhile.
bool ax25_link_send(Handle<axcb> link, Packet data, u8 pid);
// Queues a packet that must arrive in one piece, in segments if it is long. False if it had to be dropped.
bool ax25_link_send_packet(axcb& link, Packet data, u8 pid);
// All that has been received.
Packet ax25_link_take(axcb& link);

// Disconnects once the peer has acknowledged what is queued, which takes no more data meanwhile. Called again, it
// drops the queue and disconnects at once.
void ax25_link_close(axcb& link);
void ax25_link_kick(axcb& link);
// Frees the link, without a word to the peer.
void ax25_link_reset(axcb& link);
// For a time-out: disconnects at once, dropping what is queued, or forgets a link that is still being made.
void ax25_link_time_out(axcb& link);

inline bool ax25_link_is_up(const axcb& link)
{
    return link.state == lapb_state::connected || link.state == lapb_state::recovery;
}

// For mem_pressure_hooks and if_detach_hooks.
void ax25_cb_compact(mem_pressure level);
void ax25_link_forget(iface& ifp);

}  // namespace zav
