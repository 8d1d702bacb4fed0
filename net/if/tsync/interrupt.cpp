/*
 * Serves the card's interrupt by polling until the card has nothing left to ask. Each pass first
 * drains the SCC, sending every cause to the receiver, the transmitter or the status handler of
 * its channel, and then runs the timers that have expired. The status handler compares RR0 with
 * dcb.known_status, which the transmitter also adjusts to choose which change it will be told of.
 */
#include "net/if/tsync/interrupt.h"

#include "net/if/tsync/card.h"
#include "net/if/tsync/receive.h"
#include "net/if/tsync/transmit.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

constexpr u8 WATCHED = RR0_EOM | RR0_ABORT | RR0_DCD | RR0_CTS;

void tsync_ext_isr(tsync_dcb& dcb)
{
    const u8 status = dcb.last_status = scc_read(dcb, RR0);
    scc_write(dcb, WR0, WR0_RESET_STATUS);
    // If DCD and CTS were known and only CTS is still set, changed and went are both DCD and came
    // is 0. The XOR below then leaves just CTS as known.
    const u8 changed = (status ^ dcb.known_status) & WATCHED;
    const u8 came = changed & status;
    const u8 went = changed & dcb.known_status;
    dcb.known_status ^= changed;

    if (came & RR0_EOM)
        tsync_tx_ended(dcb);
    if (came & RR0_ABORT)
        ++dcb.counters.aborts;
    if ((changed & RR0_ABORT) || (went & RR0_DCD))
        tsync_rx_reset(dcb);
    if (went & RR0_DCD)
        tsync_tx_kick(dcb);
    if (went & RR0_CTS)
        tsync_tx_cts_lost(dcb);
}

// A channel that is not attached has been reset, and asks for nothing.
void serve_scc()
{
    // Read through channel B, RR2 gives the vector with the cause and the channel filled in.
    const u8 vector = scc_read(tsync_port(TSYNC_SCC_B_CONTROL), RR2);
    tsync_dcb& dcb = *tsync_channels[vector & RR2_CHANNEL_A ? 0 : 1];
    switch (const u8 cause = vector & RR2_CAUSE) {
    case RR2_TRANSMIT:
        tsync_tx_step(dcb);
        break;
    case RR2_STATUS:
        tsync_ext_isr(dcb);
        break;
    default:
        tsync_rx_isr(dcb, cause == RR2_SPECIAL);
    }
    scc_write(dcb, WR0, WR0_END_OF_INTERRUPT);
}

void serve_timer(unsigned channel)
{
    tsync_timer_acknowledge(channel);
    // The timer is cleared before its function is called, so that the function can start a new one
    // without losing it.
    if (tsync_dcb* dcb = tsync_channels[channel].get(); dcb && dcb->timer)
        std::exchange(dcb->timer, nullptr)(*dcb);
}

void tsync_isr()
{
    for (;;) {
        const u8 status = pc_port_in(tsync_port(TSYNC_STATUS));
        if ((status & TSYNC_STATUS_QUIET) == TSYNC_STATUS_QUIET)
            return;
        while (scc_read(tsync_port(TSYNC_SCC_A_CONTROL), RR3) != 0)
            serve_scc();
        for (unsigned channel = 0; channel < TSYNC_CHANNELS; ++channel) {
            if (!(status & tsync_bit(TSYNC_STATUS_TIMER, channel)))
                serve_timer(channel);
        }
    }
}

}  // namespace

void tsync_irq_entry()
{
    pc_eoi();
    tsync_isr();
}

}  // namespace zav
