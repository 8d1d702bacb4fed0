/*
 * Brings a channel up in a fixed order: control block, buffer and processes, then the interface,
 * then the table entry, and last the hardware. The chip is reset and programmed for SDLC and its
 * clocks before the receiver, DMA and interrupts are started. The two channels share one chip and
 * one card, so the first to come takes the card and the last to go gives it back. Device
 * parameters are changed in the control block, where the transmitter reads them at their next use.
 */
#include "net/if/tsync/setup.h"

#include <algorithm>

#include "ax25/frame.h"
#include "net/if/tsync/card.h"
#include "net/if/tsync/interrupt.h"
#include "net/if/tsync/receive.h"
#include "net/if/tsync/transmit.h"
#include "platform/console.h"
#include "platform/dma.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

constexpr size_t PROCESS_STACK = 150;
constexpr auto RECEIVE_BUFFERS = static_cast<if_param>(50);
constexpr u8 RECEIVER_OFF = WR3_8_BITS | WR3_HUNT | WR3_RX_CRC;
constexpr int DPLL_START_ROUNDS = 25;
constexpr int RECEIVE_FIFO_SIZE = 4;

// There are two channels, 0 and 1, so 1 - channel names the other. A null answer means that this
// channel has the card to itself, which decides whether the whole chip may be reset.
tsync_dcb* other_channel(unsigned channel)
{
    return tsync_channels[1 - channel].get();
}

bool uses_dpll(const tsync_settings& settings)
{
    return !settings.transmit_clock_external && !settings.receive_clock_external;
}

u8 channel_reset(const tsync_dcb& dcb)
{
    return dcb.settings.channel == 0 ? WR9_RESET_A : WR9_RESET_B;
}

void set_channel_control(const tsync_dcb& dcb, u8 bit, bool on)
{
    tsync_set_control(tsync_bit(bit, dcb.settings.channel), on);
}

void write_commands(tsync_dcb& dcb, std::initializer_list<u8> commands)
{
    for (const u8 command : commands)
        scc_write(dcb, WR0, command);
}

void write_wr14(tsync_dcb& dcb, u8 value)
{
    // WR14 is written whole each time, so the DMA request bit has to be added to every value or it
    // would be switched off.
    scc_write(dcb, WR14, value | (dcb.settings.dma ? WR14_TX_DMA_REQUESTS : 0));
}

void select_sdlc(tsync_dcb& dcb)
{
    if (!dcb.settings.dma) {
        scc_write(dcb, WR15, WR15_EXTENDED_WR7);
        // While the WR15 bit is set, a write to WR7 goes to the extended register instead. The bit
        // is cleared again so that the flag written below reaches the ordinary WR7.
        scc_write(dcb, WR7, 0);
        scc_write(dcb, WR15, 0);
    }
    scc_write(dcb, WR4, WR4_SDLC);
    scc_write(dcb, WR1, 0);
    scc_write(dcb, WR3, RECEIVER_OFF);
    scc_write(dcb, WR5, WR5_8_BITS);
    scc_write(dcb, WR6, 0);
    scc_write(dcb, WR7, WR7_FLAG);
    scc_set_framing(dcb, WR10_ABORT_ON_UNDERRUN);
}

// A speed beyond the generator's range gets the nearest that it has.
void start_generator(tsync_dcb& dcb, u32 clock_hz)
{
    // With a clock of 1,000,000 Hz and a speed of 1000 the divisor is 500, and the constant is
    // that less the bias, low byte in WR12 and high byte in WR13. The signed type lets a small
    // divisor go below zero and be clamped instead of wrapping. The speed must not be 0 here.
    const i64 divisor = clock_hz / (2 * dcb.settings.speed);
    const i64 constant = std::clamp<i64>(divisor - SCC_CONSTANT_BIAS, 0, UINT16_MAX);
    scc_write(dcb, WR12, static_cast<u8>(constant));
    scc_write(dcb, WR13, static_cast<u8>(constant >> 8));
    write_wr14(dcb, WR14_GENERATOR_FROM_CLOCK | WR14_GENERATOR_ON);
}

// The DPLL locks on to the channel's own transmitter before that takes its clock from the DPLL.
void start_dpll(tsync_dcb& dcb)
{
    constexpr u8 receiver_from_dpll = WR11_RX_FROM_DPLL | WR11_PIN_IS_OUTPUT | WR11_PIN_DPLL;
    scc_write(dcb, WR11, receiver_from_dpll | WR11_TX_FROM_GENERATOR);
    // Dividing the clock by SCC_DPLL_DIVISOR gives a smaller constant, so the generator runs at
    // that multiple of the line speed, as the DPLL needs.
    start_generator(dcb, TSYNC_CLOCK_HZ / SCC_DPLL_DIVISOR);
    // WR14 takes one DPLL command per write, so the three cannot be combined. These writes leave
    // out the generator's enable bit, which is set again below before the locking starts.
    for (const u8 command : {WR14_DPLL_SEARCH, WR14_DPLL_FROM_GENERATOR, WR14_DPLL_NRZI})
        write_wr14(dcb, command | WR14_GENERATOR_FROM_CLOCK);
    scc_write(dcb, WR3, RECEIVER_OFF | WR3_RX_ENABLE);
    scc_write(dcb, WR5, WR5_8_BITS | WR5_TX_ENABLE);
    scc_write(dcb, WR0, WR0_RESET_TX_CRC);
    write_wr14(dcb, WR14_GENERATOR_FROM_CLOCK | WR14_GENERATOR_ON);

    set_channel_control(dcb, TSYNC_CONTROL_DPLL_START, true);
    // Each round reads four bytes, as many as the receive FIFO is taken to hold, and then sends an
    // abort. The 25 rounds make 100 reads.
    for (int round = 0; round < DPLL_START_ROUNDS; ++round) {
        for (int byte = 0; byte < RECEIVE_FIFO_SIZE; ++byte)
            pc_port_in(dcb.data_port);
        scc_write(dcb, WR0, WR0_SEND_ABORT);
    }
    set_channel_control(dcb, TSYNC_CONTROL_DPLL_START, false);
    scc_write(dcb, WR11, receiver_from_dpll | WR11_TX_FROM_DPLL);
}

void select_clocks(tsync_dcb& dcb)
{
    const tsync_settings& settings = dcb.settings;
    set_channel_control(dcb, TSYNC_CONTROL_EXTERNAL_CLOCK, settings.transmit_clock_external);
    if (uses_dpll(settings))
        return start_dpll(dcb);

    // The pin can be the clock's input or its output, not both, so it is driven only when the
    // transmit clock is made here.
    const u8 transmit =
        settings.transmit_clock_external ? WR11_TX_FROM_PIN : WR11_TX_FROM_GENERATOR | WR11_PIN_IS_OUTPUT;
    const u8 receive = settings.receive_clock_external ? 0 : WR11_RX_FROM_GENERATOR;
    scc_write(dcb, WR11, transmit | receive | WR11_PIN_GENERATOR);
    // With both clocks from outside nothing uses the generator, and the speed setting is not
    // looked at.
    if (settings.transmit_clock_external && settings.receive_clock_external)
        write_wr14(dcb, 0);
    else
        start_generator(dcb, TSYNC_CLOCK_HZ);
}

// The chip wants its resets twice.
void start_receiver(tsync_dcb& dcb)
{
    scc_write(dcb, WR3, TSYNC_RECEIVER_ON);
    scc_write(dcb, WR15, 0);
    scc_write(dcb, WR5, WR5_8_BITS);
    write_commands(dcb, {WR0_RESET_TX_CRC, WR0_RESET_RX_CRC, WR0_RESET_TX_PENDING, WR0_RESET_TX_PENDING,
                         WR0_RESET_STATUS, WR0_RESET_STATUS});
    scc_enable_interrupts(dcb, false);
    write_commands(dcb, {WR0_RESET_ERROR, WR0_RESET_ERROR});
}

void mask_dma(const tsync_dcb& dcb)
{
    tsync_dma_mask(dcb.dma_receive, true);
    tsync_dma_mask(dcb.dma_transmit, true);
}

void start_dma(tsync_dcb& dcb)
{
    mask_dma(dcb);
    pc_port_out(tsync_port(TSYNC_DMA_RESET), 0);
    tsync_dma_steer(dcb.dma_receive, DMA_TO_MEMORY);
    // In half duplex one DMA channel serves both directions. Steering it for transmission here
    // would undo the line above, so that waits until a frame is sent.
    if (!dcb.settings.half_duplex)
        tsync_dma_steer(dcb.dma_transmit, DMA_FROM_MEMORY);
    tsync_dma_rx_start(dcb, true);
}

void start_interrupts(tsync_dcb& dcb)
{
    write_commands(dcb, {WR0_RESET_TX_PENDING, WR0_RESET_STATUS, WR0_RESET_STATUS, WR0_RESET_EOM | WR0_RESET_STATUS});
    scc_write(dcb, WR15, RR0_DCD | RR0_CTS);
    // EOM is marked as known from the start. The idle transmitter's underrun is then no change,
    // and is not taken for the end of a frame.
    dcb.known_status = scc_read(dcb, RR0) | RR0_EOM;
    scc_enable_interrupts(dcb, !dcb.settings.dma);
    // Interrupts are let through last, first by the chip and then by the card, when the channel's
    // own state is ready for them.
    scc_write(dcb, WR9, WR9_MASTER_ENABLE | WR9_NO_LOWER_CHAIN | WR9_NO_VECTOR);
    tsync_set_control(TSYNC_CONTROL_INTERRUPT, true);
}

// False if there is no card.
bool start_channel(tsync_dcb& dcb)
{
    const tsync_settings& settings = dcb.settings;
    // A reset of the whole chip would also stop a running neighbour, so it is done only for the
    // first channel. The second is content with the reset of its own half.
    const bool first = !other_channel(settings.channel);
    if (first) {
        scc_write(dcb, WR9, WR9_RESET_CHIP);
        tsync_card_take(settings.base, settings.irq, tsync_irq_entry);
    }
    scc_write(dcb, WR9, channel_reset(dcb) | WR9_NO_LOWER_CHAIN);
    select_sdlc(dcb);
    select_clocks(dcb);
    start_receiver(dcb);
    if (first)
        tsync_timers_init();
    // The answer of the timer reset decides whether a card is there, so the timers must have been
    // initialised before.
    if (!tsync_timer_reset(settings.channel))
        return false;

    set_channel_control(dcb, TSYNC_CONTROL_CHANNEL_ON, true);
    if (settings.dma)
        start_dma(dcb);
    start_interrupts(dcb);
    return true;
}

void tsync_stop(iface& ifp)
{
    // Taking the block out of the table first makes the channel count as unattached from here on.
    // The local pointer still owns it for the steps below, and frees it with its processes and
    // buffers on return.
    const HeapPtr<tsync_dcb> dcb = std::move(tsync_channels[ifp.device]);
    if (!dcb)
        return pc_console_printf("tsync_stop err: Device already stopped/de-attached!!\n");
    if (dcb->settings.dma)
        mask_dma(*dcb);
    if (!other_channel(ifp.device)) {
        scc_write(*dcb, WR9, WR9_RESET_CHIP);
        tsync_card_give_back();
    }
    scc_write(*dcb, WR9, channel_reset(*dcb) | WR9_MASTER_ENABLE);
    set_channel_control(*dcb, TSYNC_CONTROL_CHANNEL_ON, false);
}

template <class Width>
i32 set_or_get(Width& parameter, std::optional<i32> value)
{
    // The answer is the value as stored, after the cast to the parameter's width: 300 given for
    // the 8-bit persist comes back as 44.
    if (value)
        parameter = static_cast<Width>(*value);
    return parameter;
}

if_param_answer tsync_ioctl(iface& ifp, if_param parameter, std::optional<i32> value)
{
    tsync_dcb& dcb = *tsync_channels[ifp.device];
    if (parameter == RECEIVE_BUFFERS) {
        // The signal wakes whoever waits on the pool, so that a new target is noticed. It is sent
        // for a query as well.
        proc_signal(&dcb.pool);
        return set_or_get(dcb.pool.target, value);
    }
    switch (parameter) {
    case if_param::tx_delay:
        return set_or_get(dcb.parameters.tx_delay, value);
    case if_param::persist:
        return set_or_get(dcb.parameters.persist, value);
    case if_param::slot_time:
        return set_or_get(dcb.parameters.slot_time, value);
    case if_param::tx_tail:
        return set_or_get(dcb.parameters.tx_tail, value);
    default:
        return std::nullopt;
    }
}

u8 steering_of(const tsync_settings& settings, bool receive)
{
    // In full duplex both directions get the same value, and `receive` plays no part. In half
    // duplex they differ only in the receive bit: on channel 1, receiving is USE_1 with RECEIVE
    // and sending is USE_1 alone.
    const bool three = settings.dma_receive_channel == 3;
    if (!settings.half_duplex)
        return TSYNC_STEER_BOTH_WAYS | TSYNC_STEER_USE_1 | TSYNC_STEER_USE_3 |
               (three ? TSYNC_STEER_3_FIRST : TSYNC_STEER_RECEIVE);
    return (three ? TSYNC_STEER_USE_3 | TSYNC_STEER_3_FIRST : TSYNC_STEER_USE_1) | (receive ? TSYNC_STEER_RECEIVE : 0);
}

void fill_dcb(tsync_dcb& dcb, const tsync_settings& settings)
{
    dcb.settings = settings;
    // The DPLL is set to NRZI mode in start_dpll, so a channel that uses it is coded that way
    // whatever the operator chose.
    dcb.settings.nrzi |= uses_dpll(settings);
    dcb.control_port =
        static_cast<u16>(settings.base + (settings.channel == 0 ? TSYNC_SCC_A_CONTROL : TSYNC_SCC_B_CONTROL));
    dcb.data_port = static_cast<u16>(settings.base + (settings.channel == 0 ? TSYNC_SCC_A_DATA : TSYNC_SCC_B_DATA));
    if (settings.dma) {
        dcb.dma_receive = {settings.dma_receive_channel, steering_of(settings, true)};
        dcb.dma_transmit = {settings.dma_transmit_channel, steering_of(settings, false)};
    }
    dcb.pool.size = settings.receive_size;
    dcb.pool.target = settings.receive_buffers;
    dcb.pool.dma = settings.dma;
}

[[noreturn]] void tsync_getbuf_process(tsync_dcb& dcb)
{
    if_pool_keep(dcb.pool);
}

bool start_processes(tsync_dcb& dcb, const std::string& name)
{
    // The processes hold a reference to the block, which must therefore stay at its address.
    // Moving the HeapPtr into the table later does not move the block itself.
    const auto start = [&](const char* role, void (*body)(tsync_dcb&)) {
        return OwnedProc(proc_create(name + role, PROCESS_STACK, [&dcb, body] { body(dcb); }));
    };
    dcb.getbuf_process = start(":getbuf", tsync_getbuf_process);
    dcb.kick_process = start(":kick", tsync_kick_process);
    dcb.free_process = start(":free", tsync_free_process);
    return dcb.getbuf_process && dcb.kick_process && dcb.free_process;
}

iface& make_interface(unsigned channel, const std::string& name, u32 address, u16 mtu)
{
    iface& ifp = if_attach(name, address, mtu);
    ifp.device = channel;
    ifp.raw = tsync_raw;
    ifp.ioctl = tsync_ioctl;
    ifp.stop = tsync_stop;
    ax25_if_setup(ifp);
    return ifp;
}

}  // namespace

tsync_outcome tsync_open(const tsync_settings& settings, const std::string& name, u32 address, u16 mtu)
{
    // No other process runs until this returns, so the new processes cannot see a channel that is
    // half set up.
    const NoSwitch undisturbed;
    // The driver serves one card.
    if (other_channel(settings.channel) && settings.base != tsync_card.base)
        return tsync_outcome::no_card;
    if (mem_avail() < sizeof(iface))
        return tsync_outcome::no_interface;
    // Until the interface is made, an early return frees the block together with what it already
    // owns.
    HeapPtr<tsync_dcb> dcb = mem_new<tsync_dcb>();
    if (!dcb)
        return tsync_outcome::no_dcb;
    fill_dcb(*dcb, settings);
    dcb->receiving = if_pool_buffer(settings.receive_size, settings.dma);
    if (!dcb->receiving)
        return tsync_outcome::no_buffer;
    if (!start_processes(*dcb, name))
        return tsync_outcome::no_processes;

    dcb->ifp = &make_interface(settings.channel, name, address, mtu);
    if_pool_fill(dcb->pool);
    // The entry must be in the table before the hardware starts, because the interrupt handler
    // finds the block there.
    tsync_dcb& channel = *(tsync_channels[settings.channel] = std::move(dcb));
    if (start_channel(channel))
        return tsync_outcome::attached;
    // Detaching the interface also takes the channel down, so `channel` must not be used after
    // this.
    if_detach(*channel.ifp);
    return tsync_outcome::no_card;
}

}  // namespace zav
