/*
 * Builds two operator reports from the channels' control blocks: a table with a row for each
 * attached channel, and a full dump of one channel. Both commands look in tsync_channels, where a
 * null entry means unattached, and hand the block to small functions that each return a piece of
 * text. Those functions read the counters and remembered register values in the block and do not
 * touch the card.
 */
#include "kernel/text.h"
#include "net/if/tsync/cmd/commands.h"
#include "net/if/tsync/dcb.h"
#include "net/transport/sock/io.h"
#include "platform/dma.h"
#include "platform/memory.h"

// Each report is put together before any of it is printed, because a channel can go while a print waits.

namespace zav {

namespace {

constexpr const char* RELEASE = "2.1";

// Indexed by the numeric value of tsync_state, so the names must keep the order of that enum, and
// a new state needs a name at the same place. For example, crcing has the value 4 and finds
// "CRCING".
constexpr const char* STATE_NAMES[] = {
    "IDLE", "DEFER", "TX_ACTIVE", "KEYED_UP", "CRCING", "TX_KEYUP_DELAY", "TX_KEYDOWN_DELAY", "TX_PERSIST", "TX_DONE",
};

std::string summary_row(const tsync_dcb& dcb)
{
    // Rxerrs is the sum of overruns and CRC errors, so 2 and 3 show as 5. Aborts and truncated
    // frames are not in it; they appear only in the channel dump.
    const tsync_counters& counters = dcb.counters;
    return txt_printf(" %4u %9u  %7u  %6u  %4zu  %9u  %7u %5u  %6u\n", dcb.settings.channel, counters.bytes_received,
                      counters.frames_received, counters.overruns + counters.crc_errors, if_pool_count(dcb.pool),
                      counters.bytes_sent, counters.frames_sent, counters.underruns, counters.no_buffers);
}

std::string receiver_text(const tsync_dcb& dcb)
{
    const tsync_counters& counters = dcb.counters;
    return txt_printf(" RECEIVER STATUS: \n"
                      " Packcnt       Nqued     Bytecnt  Availcount      Nobufs\n"
                      "%8u    %8u    %8u    %8zu    %8u\n\n"
                      " Overcnt    Abortcnt   Crcerrcnt     Truncnt\n"
                      "%8u    %8u    %8u    %8u\n\n",
                      counters.frames_received, counters.queued, counters.bytes_received, if_pool_count(dcb.pool),
                      counters.no_buffers, counters.overruns, counters.aborts, counters.crc_errors, counters.truncated);
}

std::string transmitter_text(const tsync_dcb& dcb)
{
    // Cur_xbufp and Cur_xbytes describe the unsent part of the current frame. With programmed I/O
    // they move with each byte; with DMA they stay at the whole frame until it ends.
    const tsync_counters& counters = dcb.counters;
    return txt_printf(" TRANSMITTER STATUS:\n"
                      " Packcnt     Bytecnt    Underrun    Cur_xbufp   Cur_xbytes  MxFIFO  TX STATE\n"
                      "%8u    %8u    %8u    %8x    %8zu      %2.2d    %s\n"
                      " CTSlost: %u\n\n",
                      counters.frames_sent, counters.bytes_sent, counters.underruns, pc_ptr_to_long(dcb.unsent.data()),
                      dcb.unsent.size(), counters.most_per_interrupt, STATE_NAMES[static_cast<size_t>(dcb.state)],
                      counters.cts_lost);
}

std::string registers_text(const tsync_dcb& dcb)
{
    std::string row;
    // Only the first value goes without leading blanks, which keeps the two-digit values under
    // their five-column headings.
    for (const u8 value : dcb.written)
        row += txt_printf("%s%2.2x", row.empty() ? "" : "   ", value);
    const tsync_settings& settings = dcb.settings;
    return txt_printf("WR0  WR1  WR2  WR3  WR4  WR5  WR6  WR7  WR8  WR9  WR10 WR11 WR12 WR13 WR14 WR15\n%s\n\n"
                      "Extsts  Extreg  Hduplex  Dma_flg  Txclk_extrn  Rxclk_extrn  Nrzi_flg\n"
                      "%6.2x  %6.2x  %7.2x  %7.2x  %11.2x  %11.2x  %8.2x\n\n",
                      row.c_str(), dcb.last_status, dcb.known_status, settings.half_duplex, settings.dma,
                      settings.transmit_clock_external, settings.receive_clock_external, settings.nrzi);
}

std::string dma_row(const tsync_dcb& dcb, const tsync_dma& dma)
{
    // Without DMA the port table is not consulted, and the three ports print as zeros.
    const dma_ports ports = dcb.settings.dma ? DMA_PORTS[dma.channel] : dma_ports{};
    return txt_printf("%11.2x  %11.2x  %14.2x  %14.2x  %15.2x\n", dma.channel, dma.steering, ports.page, ports.count,
                      ports.address);
}

std::string internals_text(const tsync_dcb& dcb)
{
    return receiver_text(dcb) + transmitter_text(dcb) + registers_text(dcb) +
           "Dma_rx_chan  Dma_rx_mode  Dma_rx_pagereg  Dma_rx_cnt_reg  Dma_rx_addr_reg\n" +
           dma_row(dcb, dcb.dma_receive) +
           "Dma_tx_chan  Dma_tx_mode  Dma_tx_pagereg  Dma_tx_cnt_reg  Dma_tx_addr_reg\n" +
           dma_row(dcb, dcb.dma_transmit);
}

}  // namespace

int cmd_tsync_stat(Args /*args*/)
{
    std::string rows;
    std::string unattached;
    for (unsigned channel = 0; channel < TSYNC_CHANNELS; ++channel) {
        if (tsync_channels[channel])
            rows += summary_row(*tsync_channels[channel]);
        else
            unattached += txt_printf("\nChannel %u is UN-attached", channel);
    }
    sock_out_printf("                    SEMBROTIX Synchronous Driver Release %s\n\n", RELEASE);
    // With no channel attached the column headings are left out, and only the "UN-attached" lines
    // follow the title.
    if (!rows.empty())
        sock_out_printf("\n8530   RxChars   RxPacks  Rxerrs  RxBf   Txchars   TxPacks TxUns  RxNoBf\n"
                        "----- ---------  -------  ------  ----  ---------  ------- -----  ------\n");
    sock_out_string(rows + unattached + "\n");
    return 0;
}

int cmd_tsydump(Args args)
{
    // The number is read as hexadecimal. The range test comes before the table is indexed, so a
    // number beyond the last channel gets the same answer as an unattached one: 7 gives "Channel
    // 7: is UN-attached!".
    const unsigned channel = txt_hex_value(args[1]);
    const tsync_dcb* dcb = channel < TSYNC_CHANNELS ? tsync_channels[channel].get() : nullptr;
    sock_out_string("                SEMBROTIX Synchronous Channel Internals\n\n" +
                    (dcb ? internals_text(*dcb) : txt_printf("Channel %u: is UN-attached!\n", channel)) + "\n");
    return 0;
}

}  // namespace zav
