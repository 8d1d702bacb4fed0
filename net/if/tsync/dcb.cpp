/*
 * Reaches the SCC's registers through one control port: a first write selects the register, and
 * the next access goes to it. Each value written is also kept in dcb.written, from which a
 * register can be changed in part.
 */
#include "net/if/tsync/dcb.h"

#include "platform/interrupts.h"

namespace zav {

std::array<HeapPtr<tsync_dcb>, TSYNC_CHANNELS> tsync_channels;

u8 scc_read(u16 control_port, scc_read_register number)
{
    // Register 0 needs no selecting, because the chip goes back to it after each access.
    if (number != RR0)
        pc_port_out(control_port, number);
    return pc_port_in(control_port);
}

void scc_write(tsync_dcb& dcb, scc_write_register number, u8 value)
{
    if (number != WR0)
        pc_port_out(dcb.control_port, number);
    pc_port_out(dcb.control_port, value);
    dcb.written[number] = value;
}

void scc_watch_status(tsync_dcb& dcb, u8 bits, bool on)
{
    scc_write(dcb, WR15, static_cast<u8>(on ? dcb.written[WR15] | bits : dcb.written[WR15] & ~bits));
}

void scc_enable_interrupts(tsync_dcb& dcb, bool transmit)
{
    const u8 receive = dcb.settings.dma ? WR1_DMA_REQUESTS | WR1_RX_SPECIAL_ONLY : WR1_RX_EVERY_BYTE;
    scc_write(dcb, WR1, receive | WR1_STATUS_INTERRUPT | (transmit ? WR1_TX_INTERRUPT : 0));
}

void scc_set_framing(tsync_dcb& dcb, u8 more)
{
    // WR10 is written whole, so bits passed as `more` in an earlier call are cleared unless they
    // are given again.
    scc_write(dcb, WR10, WR10_CRC_PRESET | (dcb.settings.nrzi ? WR10_NRZI : 0) | more);
}

}  // namespace zav
