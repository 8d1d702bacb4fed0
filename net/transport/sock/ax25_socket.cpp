/*
 * Connects the socket layer to AX.25 through two protocol tables, one for links and one for UI
 * frames. A link's control block and its socket point at each other through user and pcb, and
 * either side can go while a process waits, so the waiting loops test them again after each wait.
 * The upcalls run when the link has text, room or a new state, and they wake the process that
 * sleeps in connect, receive or send. UI frames bypass all this: they are queued for the single
 * bound socket.
 */
#include "net/transport/sock/ax25_socket.h"

#include "ax25/frame.h"

namespace zav {

namespace {

axcb* link_of(const sock& s)
{
    return s.pcb.as<axcb>();
}

sock* user_of(const axcb& link)
{
    return link.user.as<sock>();
}

// ---- Upcalls ----

// A caller for whom there is no socket is disconnected.
void hand_to_listener(axcb& link, sock& listener)
{
    axcb& listening = *link_of(listener);
    const bool server = listening.clone;
    sock* s = sock_incoming(listener, server, link, ax25_endpoint{link.local, link.ifp->name},
                            ax25_endpoint{link.remote, link.ifp->name});
    if (!s)
        return ax25_link_close(link);
    link.user = s;
    // Without clone the listener serves one caller: its listening control block goes once that
    // caller has a socket.
    if (!server)
        ax25_cb_free(listening);
    sock_wake(&listener);
}

void sock_up_ax25_rcv(axcb& link, size_t)
{
    sock* listener = ax25_listener_socket;
    // Only a link without a user is handed over. From then on user is set, and later text just
    // wakes that socket.
    if (!link.user && listener && listener->pcb && link_of(*listener)->state == lapb_state::listening)
        return hand_to_listener(link, *listener);
    sock_wake(user_of(link));
}

void sock_up_ax25_tx(axcb& link, size_t)
{
    sock_wake(user_of(link));
}

bool is_up(lapb_state state)
{
    return state == lapb_state::connected || state == lapb_state::recovery;
}

void sock_up_ax25_state(axcb& link, lapb_state old_state, lapb_state new_state)
{
    sock* s = user_of(link);
    // A poll and its answer leave the link up, which is all that its user waits for: a peer that only answers polls
    // has said nothing.
    if (s && !(is_up(old_state) && is_up(new_state)))
        proc_signal(s);
    if (new_state != lapb_state::disconnected)
        return;
    if (s) {
        // The reason is copied to the socket because the control block that holds it is freed
        // below. The table's reason_text reads this copy.
        s->close_reason = static_cast<u8>(link.reason);
        s->timed_out = s->timed_out || link.reason == lapb_reason::timeout;
        // The peer has been told that this arrived, so it must outlive the link.
        buf_append_chain(s->input, std::move(link.rxq));
    }
    // This comes last, since the reason and the received text are taken from the link above. A
    // link without a socket is freed here too.
    ax25_cb_free(link);
}

// ---- Links ----

bool link_listen(sock& s, bool server)
{
    if (&s != ax25_listener_socket)
        return sock_refuse(SOCK_UNSUPPORTED);
    // No interface and no remote call are given, as the caller is not known yet.
    s.pcb = ax25_link_open(nullptr, std::get<ax25_endpoint>(*s.local).call, std::nullopt,
                           server ? ax25_open_mode::server : ax25_open_mode::passive, sock_ax25_upcalls, &s);
    return s.pcb || sock_refuse(SOCK_IN_USE);
}

// IP or the peer may have opened the link already.
axcb* adopt_or_open(sock& s, iface& ifp, const ax25_addr& local, const ax25_addr& remote)
{
    axcb* link = ax25_cb_find(local, remote);
    // A link that already has a user is not shared, and a disconnected one cannot be taken over;
    // both cases go to ax25_link_open.
    if (!link || link->user || link->state == lapb_state::disconnected)
        return ax25_link_open(&ifp, local, remote, ax25_open_mode::active, sock_ax25_upcalls, &s);
    link->user = &s;
    // Without this the link would go on reporting to the handlers it was opened with, and the
    // socket's process would not be woken.
    link->upcalls = sock_ax25_upcalls;
    return link;
}

bool link_connect(Socket s)
{
    const ax25_endpoint& peer = std::get<ax25_endpoint>(*s->peer);
    iface* ifp = if_find_by_name(peer.interface);
    if (!ifp || ifp->type != link_type::ax25)
        return sock_refuse(SOCK_INVALID);
    ax25_addr& local = std::get<ax25_endpoint>(*s->local).call;
    // A first byte of 0 means that no local call was set. The interface's call is written into the
    // socket's own address, since local is a reference.
    if (local.bytes[0] == 0)
        local = ax25_if_call(*ifp);

    s->pcb = adopt_or_open(*s, *ifp, local, peer.call);
    // If the connection fails, the state upcall frees the link during the wait. The pcb is then
    // empty, the loop ends and the caller gets SOCK_REFUSED.
    while (s->pcb && !ax25_link_is_up(*link_of(*s))) {
        if (!sock_wait(s))
            return false;
    }
    return s->pcb || sock_refuse(SOCK_REFUSED);
}

long link_receive(Socket s, Packet& data, sock_addr*)
{
    do {
        // Once the link is gone, what it had left in the socket's input is handed out first. Only
        // the next call, which finds nothing, fails with SOCK_NOT_CONNECTED.
        data = s->pcb ? ax25_link_take(*link_of(*s)) : std::exchange(s->input, {});
        if (const size_t length = buf_packet_len(data))
            return static_cast<long>(length);
        if (!s->pcb)
            return sock_fail(SOCK_NOT_CONNECTED);
    } while (sock_wait(s));
    return -1;
}

bool is_backed_up(const axcb& link)
{
    // Each queued packet is counted as a full paclen. With a paclen of 256 and a window of 2048,
    // eight packets are still accepted and the ninth makes the sender wait.
    return buf_queue_len(link.txq) * link.paclen > link.window;
}

long link_send(Socket s, Packet data, const sock_addr*)
{
    // The handle becomes empty if the link is freed during a wait below, which a plain pointer
    // would not show.
    const Handle<axcb> link = link_of(*s);
    if (link->state == lapb_state::listening || link->state == lapb_state::disc_pending || link->closing)
        return sock_fail(SOCK_NOT_CONNECTED);
    // The length is taken before the packet is moved away.
    const long length = static_cast<long>(buf_packet_len(data));
    ax25_link_send(link, std::move(data), AX25_PID_TEXT);
    // The packet is queued already, so this wait only slows the sender down; a return of -1 from
    // here does not mean that it was kept back.
    while (link && is_backed_up(*link)) {
        if (!sock_wait(s))
            return -1;
    }
    // Disconnecting empties the queue too, but not by sending it.
    return link && link->state != lapb_state::disc_pending ? length : sock_fail(SOCK_BAD_SOCKET);
}

void link_shutdown(Socket s, sock_how how)
{
    if (how == sock_how::both)
        ax25_link_reset(*link_of(*s));
    else
        ax25_link_close(*link_of(*s));
}

void link_close(sock& s)
{
    if (axcb* link = link_of(s)) {
        // The link outlives the socket until the peer has been told. With user cleared first, the
        // state upcall no longer reaches for the socket and just frees the link at the end.
        link->user = nullptr;
        ax25_link_close(*link);
    }
}

long link_qlen(const sock& s, sock_direction direction)
{
    const axcb* link = link_of(s);
    if (direction == sock_direction::input)
        return static_cast<long>(buf_packet_len(link->rxq) + buf_packet_len(s.input));
    // Output is counted in packets, with the socket's unsent buffer as one more; input above is
    // counted in bytes.
    return static_cast<long>(buf_queue_len(link->txq) + (s.output ? 1 : 0));
}

bool link_kick(sock& s)
{
    ax25_link_kick(*link_of(s));
    return true;
}

void link_time_out(sock& s)
{
    ax25_link_time_out(*link_of(s));
}

// ---- UI frames ----

struct ui_frame : Record {
    ax25_endpoint sender;
    Packet data;
};

Socket sock_ax25_ui;
// The frames belong to whichever socket holds the endpoint, and are dropped when it closes.
List<ui_frame> sock_ui_queue;

bool ui_bind(sock& s)
{
    if (sock_ax25_ui)
        return sock_refuse(SOCK_IN_USE);
    sock_ax25_ui = &s;
    return true;
}

long ui_receive(Socket s, Packet& data, sock_addr* from)
{
    // The endpoint is tested again after each wait, since the socket may have lost it meanwhile.
    while (s == sock_ax25_ui && sock_ui_queue.empty()) {
        if (!sock_wait(s))
            return -1;
    }
    if (s != sock_ax25_ui)
        return sock_fail(SOCK_NOT_CONNECTED);
    const HeapPtr<ui_frame> frame = sock_ui_queue.take(*sock_ui_queue.front());
    if (from)
        *from = frame->sender;
    data = std::move(frame->data);
    return static_cast<long>(buf_packet_len(data));
}

long ui_send(Socket s, Packet data, const sock_addr* to)
{
    // A destination is required here: the pointer is used without a test and must hold an AX.25
    // endpoint.
    const ax25_endpoint& target = std::get<ax25_endpoint>(*to);
    iface* out = if_find_by_name(target.interface);
    if (!out || out->type != link_type::ax25)
        return sock_fail(SOCK_INVALID);
    const long length = static_cast<long>(buf_packet_len(data));
    ax25_ui_out(*out, target.call.bytes, std::get<ax25_endpoint>(*s->local).call.bytes, AX25_PID_TEXT, std::move(data));
    return length;
}

void ui_close(sock& s)
{
    // A socket whose bind was refused also ends here, and must not clear the queue of the one that
    // holds the endpoint.
    if (&s != sock_ax25_ui)
        return;
    sock_ax25_ui = nullptr;
    sock_ui_queue.clear();
}

long ui_qlen(const sock& s, sock_direction direction)
{
    // Output is 0 because ui_send passes each frame straight on and keeps none.
    return direction == sock_direction::input && &s == sock_ax25_ui ? static_cast<long>(sock_ui_queue.size()) : 0;
}

}  // namespace

const ax25_upcalls sock_ax25_upcalls = {sock_up_ax25_rcv, sock_up_ax25_tx, sock_up_ax25_state};

const sock_protocol sock_ax25_link = {
    .type = sock_type::ax25_link,
    .name = "AX25 I",
    .family = sock_family::ax25,
    .kind = sock_kind::stream,
    .eol = "\r",
    .listen = link_listen,
    .connect = link_connect,
    .receive = link_receive,
    .send = link_send,
    .shutdown = link_shutdown,
    .close = link_close,
    .qlen = link_qlen,
    .kick = link_kick,
    .time_out = link_time_out,
    .state_text = [](const sock& s) { return lapb_state_name(link_of(s)->state); },
    .reason_text = [](const sock& s) { return lapb_reason_name(static_cast<lapb_reason>(s.close_reason)); },
};

const sock_protocol sock_ax25_datagram = {
    .type = sock_type::ax25_ui,
    .name = "AX25 UI",
    .family = sock_family::ax25,
    .kind = sock_kind::datagram,
    .eol = "\r",
    .bind = ui_bind,
    .receive = ui_receive,
    .send = ui_send,
    .close = ui_close,
    .qlen = ui_qlen,
};

void sock_ui_deliver(const iface& from, const ax25_addr& source, Packet data)
{
    // UI frames carry no promise of delivery, so one that finds no bound socket or too little
    // memory is dropped silently.
    if (!sock_ax25_ui || mem_short())
        return;
    HeapPtr<ui_frame> frame = mem_new<ui_frame>();
    if (!frame)
        return;
    frame->sender = {source, from.name};
    frame->data = std::move(data);
    sock_ui_queue.push_back(std::move(frame));
    proc_signal(sock_ax25_ui);
}

}  // namespace zav
