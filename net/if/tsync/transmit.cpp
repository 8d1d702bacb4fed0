/*
 * Sends queued frames through a state machine in dcb.state, moved on by interrupts, card timers
 * and the kick process. A frame goes from idle or defer through contention and the key-up delay to
 * tx_active, then to crcing with programmed I/O, and to tx_done. The next frame follows at once,
 * or the tail delay runs and the transmitter is unkeyed. dcb.sending owns the current frame and
 * dcb.unsent is a view into it, so the two must change together.
 */
#include "net/if/tsync/transmit.h"

#include <algorithm>

#include "net/if/trace.h"
#include "net/if/tsync/card.h"
#include "net/if/tsync/receive.h"
#include "platform/dma.h"
#include "platform/interrupts.h"
#include "platform/system.h"

namespace zav {

namespace {

using enum tsync_state;

constexpr u8 UNKEYED = WR5_8_BITS | WR5_TX_ENABLE;
constexpr u8 KEYED = UNKEYED | WR5_RTS | WR5_TX_CRC;
constexpr u32 PERSIST_RANGE = 256;
// A queue grows beyond this only while there is plenty of memory: a peer can fill it faster than the line empties it.
constexpr size_t ALWAYS_QUEUED = 16;

bool frame_in_progress(const tsync_dcb& dcb)
{
    return dcb.state == tx_active || dcb.state == crcing;
}

// False if the queue is empty.
bool take_next_frame(tsync_dcb& dcb)
{
    // An empty queue yields an empty packet, whose front is an empty span, so the test below
    // covers both.
    dcb.sending = buf_queue_take(dcb.to_send);
    dcb.unsent = dcb.sending.front();
    return !dcb.unsent.empty();
}

void write_byte(tsync_dcb& dcb)
{
    pc_port_out(dcb.data_port, dcb.unsent.front());
    dcb.unsent = dcb.unsent.subspan(1);
}

void start_by_dma(tsync_dcb& dcb)
{
    tsync_dma_mask(dcb.dma_transmit, true);
    if (dcb.settings.half_duplex)
        tsync_dma_steer(dcb.dma_transmit, DMA_FROM_MEMORY);
    tsync_dma_load(dcb.dma_transmit, dcb.unsent);
    tsync_dma_mask(dcb.dma_transmit, false);
}

// Until the last byte has been given, running dry must not pass for the end of the frame.
void start_by_hand(tsync_dcb& dcb)
{
    write_byte(dcb);
    // The first byte is already in the transmitter, and feed lifts this setting once it has given
    // the last one.
    scc_set_framing(dcb, WR10_ABORT_ON_UNDERRUN);
}

void tsync_tx_frame(tsync_dcb& dcb)
{
    dcb.state = tx_active;
    scc_write(dcb, WR0, WR0_RESET_TX_CRC);
    scc_write(dcb, WR0, WR0_RESET_TX_PENDING);
    if (dcb.settings.dma)
        start_by_dma(dcb);
    else
        start_by_hand(dcb);
    scc_enable_interrupts(dcb, !dcb.settings.dma);
    // The latch is reset after the first byte so that the chip adds the check sequence at the end.
    // Clearing the known bit makes the next EOM count as a change.
    scc_write(dcb, WR0, WR0_RESET_EOM);
    dcb.known_status &= static_cast<u8>(~RR0_EOM);
    scc_watch_status(dcb, RR0_EOM, true);
}

void tsync_keyed_up(tsync_dcb& dcb)
{
    dcb.state = keyed_up;
    tsync_tx_step(dcb);
}

void tsync_key_down(tsync_dcb& dcb)
{
    scc_set_framing(dcb, dcb.settings.nrzi ? 0 : WR10_MARK_IDLE);
    scc_write(dcb, WR5, UNKEYED);
    if (dcb.settings.dma && dcb.settings.half_duplex)
        tsync_dma_rx_start(dcb, true);
    // A frame may have been queued during the tail. It is taken now and contends for the line
    // again, from the kick process.
    dcb.state = take_next_frame(dcb) ? defer : idle;
    tsync_tx_kick(dcb);
}

void tsync_slot_expired(tsync_dcb& dcb)
{
    dcb.state = defer;
    tsync_tx_kick(dcb);
}

void after(tsync_dcb& dcb, u16 ms, drv_timer then)
{
    if (ms == 0)
        then(dcb);
    else
        tsync_timer_start(dcb, ms, then);
}

void tsync_key(tsync_dcb& dcb, bool up)
{
    dcb.state = up ? tx_keyup_delay : tx_keydown_delay;
    if (!up)
        return after(dcb, dcb.parameters.tx_tail, tsync_key_down);
    scc_set_framing(dcb);
    scc_write(dcb, WR5, KEYED);
    after(dcb, dcb.parameters.tx_delay, tsync_keyed_up);
}

// With carrier present nothing more happens until its end interrupts.
void contend(tsync_dcb& dcb)
{
    // The state is set before anything is decided, so that a return with carrier present leaves a
    // frame that tsync_tx_kick can wake.
    dcb.state = defer;
    if (!dcb.settings.half_duplex)
        return tsync_key(dcb, true);
    if (scc_read(dcb, RR0) & RR0_DCD) {
        // Recording the carrier as known lets the status handler see its end as a change.
        dcb.known_status |= RR0_DCD;
        return;
    }
    // The random number lies below 256, so a persist of 64 keys up in 64 of 256 cases, a quarter;
    // otherwise a slot time passes before the next try.
    if (pc_random(PERSIST_RANGE) < dcb.parameters.persist)
        return tsync_key(dcb, true);
    dcb.state = tx_persist;
    tsync_timer_start(dcb, dcb.parameters.slot_time, tsync_slot_expired);
}

void feed(tsync_dcb& dcb)
{
    // This interrupt comes after the last byte was given. Nothing is left to write, so transmit
    // interrupts stop and the status interrupt will report the end.
    if (dcb.unsent.empty()) {
        scc_write(dcb, WR0, WR0_RESET_TX_PENDING);
        scc_enable_interrupts(dcb, false);
        dcb.state = crcing;
        return;
    }
    u16 written = 0;
    for (; !dcb.unsent.empty() && (scc_read(dcb, RR0) & RR0_TX_EMPTY); ++written)
        write_byte(dcb);
    dcb.counters.bytes_sent += written;
    dcb.counters.most_per_interrupt = std::max(dcb.counters.most_per_interrupt, written);
    // With the last byte given, running dry is now the proper end, and the chip must send the
    // check sequence instead of an abort.
    if (dcb.unsent.empty())
        scc_set_framing(dcb);
}

void frame_done(tsync_dcb& dcb)
{
    ++dcb.counters.frames_sent;
    scc_write(dcb, WR0, WR0_RESET_TX_PENDING);
    buf_queue_add(dcb.sent, std::move(dcb.sending));
    if (take_next_frame(dcb))
        tsync_tx_frame(dcb);
    else
        tsync_key(dcb, false);
}

void end_frame(tsync_dcb& dcb)
{
    if (dcb.settings.dma)
        tsync_dma_mask(dcb.dma_transmit, true);
    dcb.state = tx_done;
    scc_watch_status(dcb, RR0_EOM, false);
    if (!dcb.unsent.empty())
        ++dcb.counters.underruns;
}

}  // namespace

bool tsync_raw(iface& out, Packet frame)
{
    tsync_dcb& dcb = *tsync_channels[out.device];
    trace_dump(&out, TRACE_SENT, link_type::ax25, frame);
    if (buf_packet_len(frame) == 0 || (buf_queue_len(dcb.to_send) >= ALWAYS_QUEUED && !mem_plenty()))
        return false;
    // The frame is copied into a single block because sending works on one contiguous span, which
    // DMA must also be able to reach.
    Packet block = if_pool_buffer(buf_packet_len(frame), dcb.settings.dma);
    if (!block)
        return false;
    buf_peek(frame, block.front());
    buf_queue_add(dcb.to_send, std::move(block));
    if_count_sent(out);
    // In the other states the frame waits in the queue and is taken when the current one is done
    // or the transmitter is unkeyed.
    if (dcb.state == idle)
        tsync_tx_step(dcb);
    return true;
}

void tsync_tx_step(tsync_dcb& dcb)
{
    switch (dcb.state) {
    case idle:
        if (take_next_frame(dcb))
            return contend(dcb);
        break;
    case defer:
        return contend(dcb);
    case keyed_up:
        return tsync_tx_frame(dcb);
    case tx_active:
        return feed(dcb);
    case tx_done:
        return frame_done(dcb);
    default:
        break;
    }
    scc_write(dcb, WR0, WR0_RESET_TX_PENDING);
}

// The next frame has to wait for the check sequence, whose end is a transmit interrupt.
void tsync_tx_ended(tsync_dcb& dcb)
{
    if (!frame_in_progress(dcb))
        return;
    // Emptying the span here both counts its bytes and keeps end_frame from reporting an underrun.
    if (dcb.settings.dma)
        dcb.counters.bytes_sent += static_cast<u32>(std::exchange(dcb.unsent, {}).size());
    end_frame(dcb);
    scc_enable_interrupts(dcb, true);
    // If the transmitter is already empty, the step is taken directly instead of waiting for an
    // interrupt.
    if (scc_read(dcb, RR0) & RR0_TX_EMPTY) {
        scc_enable_interrupts(dcb, false);
        tsync_tx_step(dcb);
    }
}

void tsync_tx_cts_lost(tsync_dcb& dcb)
{
    ++dcb.counters.cts_lost;
    if (!frame_in_progress(dcb))
        return;
    end_frame(dcb);
    tsync_tx_step(dcb);
}

void tsync_tx_kick(tsync_dcb& dcb)
{
    // The address of dcb.state serves as the event. Only a deferred frame needs the process; in
    // other states an interrupt or timer moves things on.
    if (dcb.state == defer)
        proc_signal(&dcb.state);
}

void tsync_kick_process(tsync_dcb& dcb)
{
    for (;;) {
        // The state is tested before each wait, so a frame already deferred when the loop comes
        // round is not left lying.
        if (dcb.state == defer)
            tsync_tx_step(dcb);
        proc_wait(&dcb.state);
    }
}

void tsync_free_process(tsync_dcb& dcb)
{
    for (;;) {
        // The queue is emptied before each wait, so frames added while the process was busy go in
        // the next round.
        buf_queue_free(dcb.sent);
        proc_wait(&dcb.sent);
    }
}

}  // namespace zav
