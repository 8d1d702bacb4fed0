/*
 * Owns the control blocks of all AX.25 links and offers the calls to open, feed, read and close
 * them. Sending puts frames into txq, PID first, and calls lapb_send_window, which leaves them
 * there while the link is not up. Lookup by address moves a link to the front of the list, so the
 * least recently used ones gather at the back. A link can vanish during an upcall or a wait for
 * memory, so code that goes on afterwards holds a Handle and tests it.
 */
#include "ax25/link.h"

#include <algorithm>

#include "ax25/lapb.h"
#include "ax25/settings.h"

namespace zav {

List<axcb> ax25_links;

namespace {

// Bounds on what peers can make us keep.
constexpr size_t MOST_LINKS = 128;
constexpr size_t MOST_QUEUED_FRAMES = 256;

// A frame must fit in one heap block.
constexpr size_t LONGEST_PACLEN = 60'000;

// The loop runs to the end on purpose: the last link without a user is the least recently used. If
// every link has a user, none is freed.
void give_up_idlest_link()
{
    axcb* idlest = nullptr;
    for (axcb& link : ax25_links) {
        if (!link.user)
            idlest = &link;
    }
    if (idlest)
        ax25_cb_free(*idlest);
}

void copy_settings(axcb& link)
{
    // At most 7 of the 8 sequence numbers may be outstanding. With 8, the same N(R) would mean
    // that all frames had arrived or none.
    link.maxframe = std::clamp<unsigned>(ax25_settings.maxframe, 1, LAPB_MODULUS - 1);
    link.paclen = std::clamp<size_t>(ax25_settings.paclen, 1, LONGEST_PACLEN);
    // With a window of 0 the receiver would be busy even when rxq is empty.
    link.window = std::max<size_t>(ax25_settings.window, 1);
    link.pthresh = ax25_settings.pthresh;
    link.proto = ax25_settings.version;
    link.maxretry = ax25_settings.retry;
    lapb_reset_rtt(link);
    timer_set(link.t3, std::max(ax25_settings.t3, 0));
    // The setting for T4 is in seconds, the one for T3 in milliseconds.
    timer_set(link.t4, std::max(ax25_settings.t4, 0) * i64{1000});
}

}  // namespace

const char* lapb_state_name(lapb_state state)
{
    constexpr std::array NAMES = {"Disconnected", "Listening", "Conn pending", "Disc pending", "Connected", "Recovery"};
    return NAMES[static_cast<size_t>(state)];
}

const char* lapb_reason_name(lapb_reason reason)
{
    constexpr std::array NAMES = {"Normal", "DM received", "Timeout"};
    return NAMES[static_cast<size_t>(reason)];
}

axcb* ax25_cb_new(iface* ifp, const ax25_addr& local, const ax25_addr& remote)
{
    if (ax25_links.size() >= MOST_LINKS)
        give_up_idlest_link();
    HeapPtr<axcb> fresh = mem_new<axcb>();
    if (!fresh)
        return nullptr;

    axcb& link = ax25_links.push_front(std::move(fresh));
    link.ifp = ifp;
    link.local = local;
    link.remote = remote;
    link.upcalls = ax25_default_upcalls;
    // The timers hold a reference to the block, so it must stay at its address for as long as it
    // is in the list.
    link.t1.func = [&link] { lapb_t1_expiry(link); };
    link.t3.func = [&link] { lapb_t3_expiry(link); };
    link.t4.func = [&link] { lapb_t4_expiry(link); };
    copy_settings(link);
    return &link;
}

axcb* ax25_cb_find(const ax25_addr& local, const ax25_addr& remote)
{
    axcb* found = ax25_links.find_if(
        [&](const axcb& link) { return ax25_addr_same(link.local, local) && ax25_addr_same(link.remote, remote); });
    if (found)
        ax25_links.move_to_front(*found);
    return found;
}

void ax25_cb_free(axcb& link)
{
    ax25_links.erase(link);
}

axcb* ax25_link_valid(u32 id)
{
    return ax25_links.find_if([id](const axcb& link) { return link.id() == id; });
}

axcb* ax25_link_open(iface* ifp, const ax25_addr& local, std::optional<ax25_addr> remote, ax25_open_mode mode,
                     const ax25_upcalls& upcalls, Record* user)
{
    const ax25_addr peer = remote.value_or(ax25_addr_make(""));
    // A missing remote is replaced by one fixed address, so a second listener on the same local
    // address is refused. A disconnected leftover gives way to a fresh block.
    if (axcb* old = ax25_cb_find(local, peer)) {
        if (old->state != lapb_state::disconnected)
            return nullptr;
        ax25_cb_free(*old);
    }
    // The state upcall in lapb_start_link may free the link, and the handle then makes the result
    // null.
    const Handle<axcb> link = ax25_cb_new(ifp, local, peer);
    if (!link)
        return nullptr;

    link->upcalls = upcalls;
    link->user = user;
    link->clone = mode == ax25_open_mode::server;
    if (mode == ax25_open_mode::active)
        lapb_start_link(*link);
    else
        link->state = lapb_state::listening;
    return link;
}

bool ax25_link_send(Handle<axcb> link, Packet data, u8 pid)
{
    while (link && buf_packet_len(data) > 0) {
        // The PID comes on top of paclen: 600 bytes at a paclen of 256 become fields of 257, 257
        // and 89 bytes. The link may go during the wait, hence the test before queueing.
        Packet field = buf_alloc_wait(1 + std::min(buf_packet_len(data), link->paclen));
        field.front()[0] = pid;
        buf_pull(data, field.front().subspan(1));
        if (link)
            buf_queue_add(link->txq, std::move(field));
    }
    if (link)
        lapb_send_window(*link);
    return link != nullptr;
}

bool ax25_link_send_packet(axcb& link, Packet data, u8 pid)
{
    // Refuses instead of waiting. The queue is measured before the packet is segmented, so the
    // segments are queued together even if they exceed the limit.
    if (link.closing || buf_queue_len(link.txq) >= MOST_QUEUED_FRAMES || mem_short())
        return false;
    std::vector<Packet> fields = ax25_segment(pid, std::move(data), link.paclen);
    for (Packet& field : fields)
        buf_queue_add(link.txq, std::move(field));
    lapb_send_window(link);
    return !fields.empty();
}

Packet ax25_link_take(axcb& link)
{
    // Has to be asked before rxq is emptied, as only a peer that was held up needs the RR.
    const bool was_busy = lapb_receiver_busy(link);
    Packet data = std::exchange(link.rxq, {});
    if (was_busy && ax25_link_is_up(link))
        lapb_send_ready(link);
    return data;
}

void ax25_link_close(axcb& link)
{
    // The exchange returns the old value of closing: the first call with data queued only sets it,
    // and a second one releases the link.
    if (link.state == lapb_state::listening)
        ax25_cb_free(link);
    else if (link.state == lapb_state::disc_pending)
        lapb_new_state(link, lapb_state::disconnected);
    else if (ax25_link_is_up(link) && (link.txq.empty() || std::exchange(link.closing, true)))
        lapb_release_link(link);
}

void ax25_link_kick(axcb& link)
{
    lapb_t1_expiry(link);
}

void ax25_link_reset(axcb& link)
{
    const Handle<axcb> left = &link;
    lapb_new_state(link, lapb_state::disconnected);
    if (left)
        ax25_cb_free(*left);
}

void ax25_link_time_out(axcb& link)
{
    link.reason = lapb_reason::timeout;
    if (link.state == lapb_state::conn_pending)
        ax25_link_reset(link);
    else if (ax25_link_is_up(link))
        lapb_release_link(link);
}

void ax25_cb_compact(mem_pressure)
{
    for (axcb& link : ax25_links) {
        buf_compact(link.rxq);
        buf_compact(link.reasm.collected);
    }
}

void ax25_link_forget(iface& ifp)
{
    // A reset frees its link, and the upcall may free others, so the walk goes over handles.
    // Listening links have no interface and stay.
    for (const Handle<axcb>& link : ax25_links.surviving()) {
        if (link->ifp == &ifp)
            ax25_link_reset(*link);
    }
}

}  // namespace zav
