/*
 * Runs the state machine of AX.25 links. lapb_frame_in decodes the control byte into an event,
 * gives it to the handler for the link's state, makes the upcalls, and then sends what the window
 * allows and any acknowledgement still owed. Handlers update sequence numbers and timers, and
 * leave flags in the event for make_upcalls. Frames stay in txq until they are acknowledged: the
 * first unack of them are outstanding, and vs is the number of the next to send. T1 guards what
 * awaits an answer, T3 polls an idle peer, and T4 releases a link that carries no data.
 */
#include "ax25/lapb.h"

#include <algorithm>

#include "ax25/frame.h"
#include "ax25/settings.h"

namespace zav {

namespace {

using enum lapb_type;

constexpr bool POLL = true;
constexpr bool FINAL = true;
constexpr i64 LONGEST_BACKOFF_MS = 3'600'000;
constexpr unsigned BLIMIT_BITS = 31;

// A received frame, and what the state's handler leaves to be told to the link's user.
struct lapb_event {
    lapb_type type;
    bool pf;  // echoed in the answer; in a frame of version 1 it is neither poll nor final
    bool poll;
    bool final;
    unsigned ns;
    unsigned nr;

    bool accepted = false;
    bool acknowledged = false;
    bool opened = false;
};

// ---- Sending ----

void lapb_frame_out(axcb& link, ax25_cmdrsp cmdrsp, u8 control, Packet data = {})
{
    // Without an interface the frame is dropped, and callers carry on as if it had been sent.
    if (link.ifp)
        ax25_frame_out(*link.ifp, link.remote, link.local, cmdrsp, control, std::move(data));
}

void lapb_ctl_out(axcb& link, ax25_cmdrsp cmdrsp, lapb_type type, bool poll_final)
{
    lapb_frame_out(link, cmdrsp, lapb_ctl_encode(type, poll_final, link.vr));
}

void send_poll(axcb& link, lapb_type type)
{
    lapb_ctl_out(link, ax25_cmdrsp::command, type, POLL);
    // T3 watches an idle link and T1 a question that awaits its answer, so asking stops the one
    // and starts the other.
    timer_stop(link.t3);
    timer_start(link.t1);
}

void send_response(axcb& link, lapb_type type, bool final)
{
    lapb_ctl_out(link, ax25_cmdrsp::response, type, final);
}

// Sends the queue's frame at `index`, which also acknowledges all that we have received.
bool send_iframe(axcb& link, size_t index, unsigned ns, bool poll)
{
    // Sends a duplicate, since the original must stay in txq until it is acknowledged. Past the
    // end of the queue there is nothing to duplicate, and the false that results is what ends the
    // loop in lapb_send_window.
    Packet field = buf_queue_dup(link.txq, index);
    if (!field)
        return false;
    lapb_frame_out(link, ax25_cmdrsp::command, lapb_ctl_encode(i, poll, link.vr, ns), std::move(field));
    // The frame has carried our N(R), so no separate acknowledgement is owed any more.
    link.response.reset();
    return true;
}

lapb_type receiver_status(const axcb& link)
{
    return lapb_receiver_busy(link) ? rnr : rr;
}

void lapb_poll_reply(axcb& link)
{
    send_response(link, receiver_status(link), FINAL);
    link.response.reset();
    timer_stop(link.t3);
}

unsigned oldest_outstanding(const axcb& link)
{
    // The subtraction may wrap, which does no harm because 8 divides the range of unsigned: vs 1
    // with unack 3 gives 6, for the frames 6, 7 and 0.
    return (link.vs - link.unack) % LAPB_MODULUS;
}

// Asks how things stand. A short frame costs no more than the question, and version 1 knows no other way to ask.
void lapb_enquire(axcb& link)
{
    const bool is_short = link.unack > 0 && buf_packet_len(buf_queue_dup(link.txq, 0)) < link.pthresh;
    link.response.reset();
    if ((is_short || link.proto == 1) && send_iframe(link, 0, oldest_outstanding(link), POLL)) {
        timer_stop(link.t3);
        timer_start(link.t1);
    } else {
        send_poll(link, receiver_status(link));
    }
    // If the link is in recovery already, this makes no upcall, so repeated enquiries go unnoticed
    // by the user.
    lapb_new_state(link, lapb_state::recovery);
}

// ---- Steps that the states share ----

void keep_running(timer& t)
{
    if (!timer_running(t))
        timer_start(t);
}

// A timer whose duration is 0 would never run out.
void set_t1(axcb& link, i64 ms)
{
    timer_set(link.t1, std::max<i64>(ms, 1));
}

void lapb_clear_cond(axcb& link)
{
    link.remotebusy = link.rejsent = false;
    link.response.reset();
    timer_stop(link.t3);
}

void restart_sequence(axcb& link)
{
    // txq is left alone. With unack at 0, frames that were outstanding count as unsent, and go out
    // again numbered from 0.
    link.vs = link.vr = link.unack = 0;
    link.rewound = link.rtt_run = false;
    timer_stop(link.t1);
    timer_start(link.t3);
}

void accept_sabm(axcb& link, const lapb_event& frame)
{
    send_response(link, ua, frame.pf);
    // This stops T3 and restart_sequence starts it, so in the reverse order an idle link would be
    // left without its poll.
    lapb_clear_cond(link);
    restart_sequence(link);
}

void refuse_poll(axcb& link, const lapb_event& frame)
{
    // Only a command that polls gets a DM. Stray responses get no answer, so two stations without
    // a link cannot keep answering each other.
    if (frame.poll)
        send_response(link, dm, FINAL);
}

void end_link(axcb& link, lapb_reason reason)
{
    link.reason = reason;
    lapb_new_state(link, lapb_state::disconnected);
}

void take_rtt_sample(axcb& link)
{
    rtt_update(link.rtt, pc_clock_ms() - link.rtt_time);
    // An srtt of 2000 and an mdev of 250 set T1 to 3000 ms. This is also what ends a back-off.
    set_t1(link, link.rtt.srtt + 4 * link.rtt.mdev);
}

void retire_oldest(axcb& link)
{
    // One frame is timed at a time, and its sample is due when that very frame is retired. If T1
    // has run out meanwhile, the acknowledgement might belong to either copy, so the sample is
    // discarded.
    if (link.rtt_run && link.rtt_seq == oldest_outstanding(link)) {
        link.rtt_run = false;
        if (!link.retrans)
            take_rtt_sample(link);
    }
    // While a frame that sat through T1 is still being timed, its sample would feed T1 back into itself.
    if (!link.rtt_run)
        link.retrans = false;
    buf_queue_take(link.txq);
    // As vs stays put, lowering unack moves the oldest outstanding number on by one.
    --link.unack;
    link.retries = 0;
    link.rewound = false;
}

// An N(R) that names no frame of the window acknowledges nothing.
void lapb_ack_frames(axcb& link, lapb_event& frame)
{
    // With frames 6, 7 and 0 outstanding, N(R) 0 gives a count of 2 and retires 6 and 7. N(R) 2
    // gives 4, which is more than the 3 outstanding, and is ignored.
    const unsigned count = (frame.nr - oldest_outstanding(link)) % LAPB_MODULUS;
    frame.acknowledged = count > 0 && count <= link.unack;
    for (unsigned n = 0; frame.acknowledged && n < count; ++n)
        retire_oldest(link);

    // T1 may be timing a poll, which the peer's own traffic must not put off.
    if (frame.acknowledged)
        timer_stop(link.t1);
    if (link.unack > 0)
        keep_running(link.t1);
    else if (!timer_running(link.t1))
        timer_start(link.t3);
}

// Has the outstanding frames sent again. Unless it answers our poll, the peer gets that only once until a frame is
// acknowledged or T1 runs out: version 1 rejects every stray frame, and a window for each REJ would swamp the channel.
void lapb_rewind_vs(axcb& link, const lapb_event& frame)
{
    if (link.unack == 0 || (!frame.final && std::exchange(link.rewound, true)))
        return;
    // With vs 5 and unack 3, sending resumes at number 2 from the head of txq. The frames
    // themselves go out later, in lapb_send_window.
    link.vs = oldest_outstanding(link);
    link.unack = 0;
}

void take_supervisory(axcb& link, lapb_event& frame)
{
    // The exchange stands first because remotebusy must be updated whatever unack is.
    if (std::exchange(link.remotebusy, frame.type == rnr) && link.unack == 0)
        timer_stop(link.t1);  // that is the news for which T1 would have polled
    if (frame.poll)
        lapb_poll_reply(link);
    lapb_ack_frames(link, frame);
}

// The peer's answer to our enquiry.
void take_answer(axcb& link, lapb_event& frame)
{
    link.remotebusy = frame.type == rnr;
    if (link.remotebusy)
        link.retries = 0;  // it is there, and may take its time
    lapb_ack_frames(link, frame);
    timer_stop(link.t1);
    // Frames that the answer does not cover are sent again, and the link stays in recovery until
    // an answer leaves none outstanding.
    if (link.unack > 0)
        return lapb_rewind_vs(link, frame);
    timer_start(link.t3);
    keep_running(link.t4);
    lapb_new_state(link, lapb_state::connected);
}

void take_information(axcb& link, lapb_event& frame)
{
    // The data is dropped and vr stays as it is, so the peer has to send it again. Once the user
    // has emptied rxq, ax25_link_take sends the RR that invites it to.
    if (lapb_receiver_busy(link)) {
        if (frame.poll)
            send_response(link, rnr, FINAL);
        return;
    }
    // A repeated frame and one after a gap are treated alike: with vr 3, N(S) 2 and N(S) 4 both
    // lead to a REJ that asks for 3. Version 2 gets one REJ, and no other until the expected frame
    // has arrived.
    if (frame.ns != link.vr) {
        if (!std::exchange(link.rejsent, true) || link.proto == 1)
            send_response(link, rej, frame.pf);
        else if (frame.poll)
            lapb_poll_reply(link);
        link.response.reset();
        return;
    }
    link.rejsent = false;
    link.vr = (link.vr + 1) % LAPB_MODULUS;
    frame.accepted = true;
    if (frame.poll)
        send_response(link, rr, FINAL);
    else
        link.response = rr;
}

// ---- The states ----

void in_disconnected(axcb& link, lapb_event& frame)
{
    switch (frame.type) {
    case sabm:
        accept_sabm(link, frame);
        lapb_reset_rtt(link);
        timer_start(link.t4);
        frame.opened = true;
        return lapb_new_state(link, lapb_state::connected);
    case disc:
        send_response(link, dm, frame.pf);
        break;
    case dm:
        break;
    default:
        refuse_poll(link, frame);
    }
    ax25_cb_free(link);
}

void in_conn_pending(axcb& link, lapb_event& frame)
{
    switch (frame.type) {
    // Both stations have called at once. We grant the peer's request, but remain in this state
    // until our own SABM is answered.
    case sabm:
        return send_response(link, ua, frame.pf);
    case disc:
        send_response(link, dm, frame.pf);
        return end_link(link, lapb_reason::dm_received);
    case dm:
        return end_link(link, lapb_reason::dm_received);
    case ua:
        restart_sequence(link);
        timer_start(link.t4);
        return lapb_new_state(link, lapb_state::connected);
    default:
        return refuse_poll(link, frame);
    }
}

void in_disc_pending(axcb& link, lapb_event& frame)
{
    switch (frame.type) {
    case sabm:
        return send_response(link, dm, frame.pf);
    case disc:
        return send_response(link, ua, frame.pf);
    case dm:
    case ua:
        // Unlike end_link, this leaves the reason alone, so a timeout recorded before the DISC was
        // sent is still there for the state upcall.
        return lapb_new_state(link, lapb_state::disconnected);
    default:
        return refuse_poll(link, frame);
    }
}

void in_connected(axcb& link, lapb_event& frame)
{
    switch (frame.type) {
    case sabm:
        return accept_sabm(link, frame);
    case disc:
        send_response(link, ua, frame.pf);
        return end_link(link, lapb_reason::normal);
    case dm:
        return end_link(link, lapb_reason::dm_received);
    case ua:
    case frmr:
        // The peer is out of step, so the link is set up afresh. txq survives that, and its frames
        // are sent again afterwards.
        return lapb_start_link(link);
    case rr:
    case rnr:
        return take_supervisory(link, frame);
    case rej:
        take_supervisory(link, frame);
        // If frames are still queued, lapb_send_window starts T1 again and stops T3.
        timer_stop(link.t1);
        timer_start(link.t3);
        return lapb_rewind_vs(link, frame);
    case i:
        lapb_ack_frames(link, frame);
        timer_start(link.t4);
        return take_information(link, frame);
    default:
        return;
    }
}

// Until the enquiry is answered T1 runs, even with nothing outstanding.
void in_recovery(axcb& link, lapb_event& frame)
{
    switch (frame.type) {
    case sabm:
        accept_sabm(link, frame);
        return keep_running(link.t4);
    case rr:
    case rnr:
    case rej:
        // Frames of version 1 have no final bit, so there any supervisory frame passes for the
        // answer.
        if (frame.final || link.proto == 1)
            return take_answer(link, frame);
        take_supervisory(link, frame);
        if (frame.type == rej)
            lapb_rewind_vs(link, frame);
        return keep_running(link.t1);
    case i:
        lapb_ack_frames(link, frame);
        keep_running(link.t1);
        return take_information(link, frame);
    default:
        // What remains, such as DISC, DM, UA and FRMR, means the same here as in the connected
        // state.
        return in_connected(link, frame);
    }
}

void run_state(axcb& link, lapb_event& frame)
{
    switch (link.state) {
    case lapb_state::disconnected:
        return in_disconnected(link, frame);
    case lapb_state::listening:
        return;
    case lapb_state::conn_pending:
        return in_conn_pending(link, frame);
    case lapb_state::disc_pending:
        return in_disc_pending(link, frame);
    case lapb_state::connected:
        return in_connected(link, frame);
    case lapb_state::recovery:
        return in_recovery(link, frame);
    }
}

// ---- What follows a frame ----

void lapb_take_iframe(axcb& link, Packet field)
{
    ax25_pid_call({*link.ifp, &link, link.remote, false}, ax25_reassemble(link.reasm, std::move(field)));
}

// Any of these calls may free the link, so the handle is tested again before each one.
void make_upcalls(const Handle<axcb>& link, const lapb_event& frame, Packet information)
{
    if (link && frame.accepted)
        lapb_take_iframe(*link, std::move(information));
    // The room is what the window still takes: with maxframe 4, one frame outstanding and a paclen
    // of 256, it is 768 bytes.
    if (link && frame.acknowledged && link->upcalls.transmit)
        link->upcalls.transmit(*link, (link->maxframe - link->unack) * link->paclen);
    // Where IP goes over links, a new one is more likely to bring a datagram than a caller.
    if (link && frame.opened && ax25_settings.jumpstart && !link->ifp->connected_mode && link->upcalls.receive)
        link->upcalls.receive(*link, 0);
}

// T1 stays backed off until a frame that was sent only once has been timed (Karn's rule).
void back_off(axcb& link)
{
    if (ax25_settings.timertype == ax25_timer_type::original)
        return set_t1(link, 2 * link.rtt.srtt);

    // With exponential timing and a blimit of 30, retries 1 to 4 each double T1, and from the
    // fifth on it stays, as 1 << 5 is 32. Since retries may grow without bound when maxretry is 0,
    // the shift is capped to keep it defined.
    const i64 duration = timer_duration(link.t1);
    if (i64{1} << std::min(link.retries, BLIMIT_BITS) >= ax25_settings.blimit || duration >= LONGEST_BACKOFF_MS)
        return;
    const i64 growth = ax25_settings.timertype == ax25_timer_type::linear ? link.rtt.srtt : duration;
    set_t1(link, std::min(duration + growth, LONGEST_BACKOFF_MS));
}

}  // namespace

void lapb_frame_in(axcb& receiver, ax25_cmdrsp cmdrsp, Packet frame)
{
    const std::optional<u8> control = buf_pull_byte(frame);
    if (!control)
        return;
    const bool pf = *control & LAPB_POLL_FINAL;
    lapb_event event = {
        .type = lapb_ctl_decode(*control),
        .pf = pf,
        .poll = pf && cmdrsp == ax25_cmdrsp::command,
        .final = pf && cmdrsp == ax25_cmdrsp::response,
        .ns = lapb_ctl_ns(*control),
        .nr = lapb_ctl_nr(*control),
    };

    // The handler may free the link, directly or through the state upcall. From here on only the
    // handle may be used, not the reference.
    const Handle<axcb> link = &receiver;
    run_state(receiver, event);
    make_upcalls(link, event, std::move(frame));
    if (!link || !ax25_link_is_up(*link))
        return;
    lapb_send_window(*link);
    if (const std::optional<lapb_type> owed = std::exchange(link->response, std::nullopt))
        send_response(*link, *owed, !FINAL);
    // ax25_link_close left this to us. Frames leave txq when they are acknowledged, so an empty
    // queue means that the peer has everything.
    if (link->closing && link->txq.empty())
        lapb_release_link(*link);
}

void lapb_t1_expiry(axcb& link)
{
    link.retrans = true;
    link.rewound = false;
    ++link.retries;
    // Comes before the switch because the sending there starts T1, which should run for the new
    // duration.
    back_off(link);

    // A maxretry of 10 allows ten repeats, and the eleventh expiry without progress gives up. 0
    // means no limit.
    const bool exhausted = link.maxretry != 0 && link.retries > link.maxretry;
    switch (link.state) {
    case lapb_state::conn_pending:
        return exhausted ? end_link(link, lapb_reason::timeout) : send_poll(link, sabm);
    case lapb_state::disc_pending:
        return exhausted ? end_link(link, lapb_reason::timeout) : send_poll(link, disc);
    case lapb_state::connected:
    case lapb_state::recovery:
        if (!exhausted)
            return lapb_enquire(link);
        send_response(link, dm, FINAL);
        return end_link(link, lapb_reason::timeout);
    case lapb_state::disconnected:
    case lapb_state::listening:
        return;
    }
}

void lapb_t3_expiry(axcb& link)
{
    if (link.proto != 2 || link.state != lapb_state::connected)
        return;
    // Polling an idle peer begins with the full number of tries.
    link.retries = 0;
    lapb_enquire(link);
}

void lapb_t4_expiry(axcb& link)
{
    if (ax25_link_is_up(link))
        lapb_release_link(link);
}

void lapb_new_state(axcb& link, lapb_state state)
{
    const lapb_state old_state = std::exchange(link.state, state);
    // The clearing comes before the upcall, after which the link may no longer exist.
    if (state == lapb_state::disconnected) {
        for (timer* t : {&link.t1, &link.t3, &link.t4})
            timer_stop(*t);
        buf_queue_free(link.txq);
        link.closing = false;
    }
    if (state != old_state && link.upcalls.state)
        link.upcalls.state(link, old_state, state);
}

void lapb_start_link(axcb& link)
{
    lapb_clear_cond(link);
    link.retries = 0;
    send_poll(link, sabm);
    lapb_new_state(link, lapb_state::conn_pending);
}

void lapb_release_link(axcb& link)
{
    buf_queue_free(link.txq);
    link.retries = 0;
    send_poll(link, disc);
    lapb_new_state(link, lapb_state::disc_pending);
}

void lapb_reset_rtt(axcb& link)
{
    link.rtt = {.srtt = std::max(ax25_settings.irtt, 0), .mdev = 0};
    // Until a frame has been timed, T1 is twice the initial estimate: an irtt of 5000 gives 10000
    // ms.
    set_t1(link, 2 * link.rtt.srtt);
}

void lapb_send_window(axcb& link)
{
    if (!ax25_link_is_up(link))
        return;
    // Index unack is the first frame in txq that is not outstanding. After a rewind that is index
    // 0, so new and repeated frames take the same path.
    while (!link.remotebusy && link.unack < link.maxframe && send_iframe(link, link.unack, link.vs, !POLL)) {
        // While one frame is being timed, the later ones leave rtt_seq and rtt_time alone.
        if (!std::exchange(link.rtt_run, true)) {
            link.rtt_seq = link.vs;
            link.rtt_time = pc_clock_ms();
        }
        link.vs = (link.vs + 1) % LAPB_MODULUS;
        ++link.unack;
        timer_start(link.t4);
    }
    // T1 also runs while the peer is busy, for the RR that ends that may be lost.
    if (!link.txq.empty() && !timer_running(link.t1)) {
        timer_stop(link.t3);
        timer_start(link.t1);
    }
}

void lapb_send_ready(axcb& link)
{
    send_response(link, rr, !FINAL);
}

}  // namespace zav
