/*
 * Takes received bytes or whole DMA transfers, checks how each frame ended, and posts good frames
 * to the network input. dcb.receiving is the buffer being filled; with programmed I/O dcb.received
 * counts the bytes in it, while with DMA the count comes from the controller. A frame is handed on
 * only in exchange for a fresh pool buffer, so there is always one to receive into.
 */
#include "net/if/tsync/receive.h"

#include "net/if/input.h"
#include "net/if/tsync/card.h"
#include "platform/dma.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

// Fewer bytes in the buffer than this are noise.
constexpr size_t LEAST_RECEIVED = 10;

void flush_and_hunt(tsync_dcb& dcb)
{
    // Bytes still in the FIFO belong to the dropped frame and would otherwise open the next one.
    // Writing WR3 with the hunt bit makes the receiver look for a new flag.
    while (scc_read(dcb, RR0) & RR0_RX_READY)
        pc_port_in(dcb.data_port);
    scc_write(dcb, WR3, TSYNC_RECEIVER_ON);
    dcb.received = 0;
}

void queue_frame(tsync_dcb& dcb, size_t length)
{
    // The new buffer is taken first. If the pool is empty, the frame is dropped and its buffer is
    // filled again.
    if (Packet fresh = if_pool_take(dcb.pool)) {
        buf_trim(dcb.receiving, length);
        netin_post(dcb.ifp, link_type::ax25, std::exchange(dcb.receiving, std::move(fresh)));
        ++dcb.counters.queued;
    } else {
        ++dcb.counters.no_buffers;
    }
    proc_signal(&dcb.pool);
}

void receive_byte(tsync_dcb& dcb)
{
    const MutableBytes buffer = dcb.receiving.front();
    // Aborts are watched only inside a frame; on an idle line they would mean nothing.
    // receive_special turns the watch off again.
    if (dcb.received == 0)
        scc_watch_status(dcb, RR0_ABORT, true);
    buffer[dcb.received++] = pc_port_in(dcb.data_port);
    ++dcb.counters.bytes_received;
    if (dcb.received == buffer.size()) {
        ++dcb.counters.truncated;
        flush_and_hunt(dcb);
    }
}

// The byte that comes with the end of a frame is the second of its check sequence.
void receive_special(tsync_dcb& dcb)
{
    // RR1 describes the byte at the head of the FIFO, so it has to be read before the data port
    // removes that byte.
    const u8 errors = scc_read(dcb, RR1);
    pc_port_in(dcb.data_port);
    ++dcb.counters.frames_received;
    scc_watch_status(dcb, RR0_ABORT, false);

    if (!(errors & RR1_END_OF_FRAME)) {
        dcb.counters.overruns += (errors & RR1_OVERRUN) != 0;
        flush_and_hunt(dcb);
    } else if (dcb.received < LEAST_RECEIVED) {
        flush_and_hunt(dcb);
    } else if (errors & RR1_CRC_ERROR) {
        ++dcb.counters.crc_errors;
        flush_and_hunt(dcb);
    } else {
        // The last check byte was never stored, so only the first has to come off. A frame of 100
        // bytes leaves received at 101, and 101 - 1 gives 100.
        queue_frame(dcb, dcb.received - (SCC_FCS_SIZE - 1));
    }
    dcb.received = 0;
    scc_write(dcb, WR0, WR0_RESET_ERROR);
}

void take_dma_frame(tsync_dcb& dcb)
{
    // The controller counts down. With a receive size of 600 and 488 left, 112 bytes have arrived,
    // of which both check bytes are then cut off.
    const size_t received = dcb.settings.receive_size - tsync_dma_left(dcb.dma_receive);
    scc_watch_status(dcb, RR0_ABORT, false);
    ++dcb.counters.frames_received;
    dcb.counters.bytes_received += static_cast<u32>(received - SCC_FCS_SIZE);
    if (received >= LEAST_RECEIVED)
        queue_frame(dcb, received - SCC_FCS_SIZE);
}

void tsync_dma_rx_done(tsync_dcb& dcb)
{
    tsync_dma_mask(dcb.dma_receive, true);
    const u8 errors = scc_read(dcb, RR1);
    if (errors & RR1_OVERRUN) {
        ++dcb.counters.overruns;
    } else if (errors & RR1_CRC_ERROR) {
        ++dcb.counters.frames_received;
        ++dcb.counters.crc_errors;
    } else if (errors & RR1_END_OF_FRAME) {
        take_dma_frame(dcb);
    }
    // Good or bad, the transfer begins again at the start of dcb.receiving, which is a new buffer
    // if the frame was queued.
    tsync_dma_rx_start(dcb, false);
}

}  // namespace

void tsync_rx_isr(tsync_dcb& dcb, bool special)
{
    if (dcb.settings.dma)
        return tsync_dma_rx_done(dcb);
    if (!(scc_read(dcb, RR0) & RR0_RX_READY))
        return;
    if (special)
        receive_special(dcb);
    else
        receive_byte(dcb);
}

void tsync_rx_reset(tsync_dcb& dcb)
{
    if (!dcb.settings.dma) {
        scc_write(dcb, WR0, WR0_RESET_ERROR);
        return flush_and_hunt(dcb);
    }
    // In half duplex the transmitter may have the one DMA channel. Reception starts again when it is unkeyed.
    if (!dcb.settings.half_duplex || dcb.state != tsync_state::tx_active)
        tsync_dma_rx_start(dcb, false);
}

void tsync_dma_rx_start(tsync_dcb& dcb, bool hunt)
{
    // The channel is unmasked last, when direction, address and length are in place. In half
    // duplex it may have been steered for sending, so it is turned round first.
    scc_write(dcb, WR0, WR0_RESET_ERROR);
    if (dcb.settings.half_duplex)
        tsync_dma_steer(dcb.dma_receive, DMA_TO_MEMORY);
    tsync_dma_load(dcb.dma_receive, dcb.receiving.front());
    if (dcb.settings.half_duplex && hunt)
        scc_write(dcb, WR3, TSYNC_RECEIVER_ON);
    tsync_dma_mask(dcb.dma_receive, false);
}

}  // namespace zav
