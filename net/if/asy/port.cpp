/*
 * Drives the serial chips by interrupt. The receive handler fills a ring that asy_getc empties;
 * the transmitter process takes packets from send_queue and gives them to the transmit handler
 * block by block. The modem handler follows CTS, which stops and restarts sending, and carrier,
 * for which asy_carrier_wait waits. asy_port_init saves the chip's and the IRQ's state before it
 * changes them, and asy_port_stop puts it back. Sleepers wait on the addresses of ring, block,
 * rlsd or the port itself, and asy_tick makes up for wakeups and interrupts that did not come.
 */
#include "net/if/asy/port.h"

#include <algorithm>

#include "kernel/text.h"
#include "net/if/asy/borrow.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/uart.h"

namespace zav {

std::array<asy, ASY_PORTS> asy_ports;

namespace {

constexpr size_t TX_STACK = 256;
constexpr size_t MOST_QUEUED = 1024;
constexpr i64 CARRIER_SETTLE_MS = 2;
constexpr u8 FIFO_SETUP = FCR_ENABLE | FCR_RESET_RECEIVE | FCR_RESET_TRANSMIT | FCR_TRIGGER_4;
constexpr i32 speeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600};

enum : i32 { PARITY_NONE, PARITY_EVEN, PARITY_ODD };

u16 address(const asy& port, uart_register offset)
{
    return static_cast<u16>(port.settings.base + offset);
}

u8 in(const asy& port, uart_register offset)
{
    return pc_port_in(address(port, offset));
}

void out(const asy& port, uart_register offset, u8 value)
{
    pc_port_out(address(port, offset), value);
}

void write_bits(const asy& port, uart_register offset, u8 mask, bool on)
{
    pc_port_write_bits(address(port, offset), mask, on);
}

u16 read_divisor(const asy& port)
{
    // While DLAB is set, the addresses of the data and interrupt enable registers lead to the
    // divisor, so it has to be cleared again before either is used.
    write_bits(port, UART_LCR, LCR_DLAB, true);
    const auto divisor = static_cast<u16>(in(port, UART_DLM) << 8 | in(port, UART_DLL));
    write_bits(port, UART_LCR, LCR_DLAB, false);
    return divisor;
}

// Whatever the chip holds belongs to the old speed, and is dropped.
void write_divisor(const asy& port, u16 divisor)
{
    in(port, UART_RBR);
    if (port.fifo)
        out(port, UART_FCR, FIFO_SETUP);
    write_bits(port, UART_LCR, LCR_DLAB, true);
    out(port, UART_DLL, static_cast<u8>(divisor));
    out(port, UART_DLM, static_cast<u8>(divisor >> 8));
    write_bits(port, UART_LCR, LCR_DLAB, false);
}

bool is_on(asy_signal signal)
{
    return signal == asy_signal::found_on || signal == asy_signal::moved_on;
}

// True if this is a change.
bool follow(asy_signal& signal, bool on)
{
    // A signal found off that stays off remains found_off, which may_send accepts; a cable without
    // CTS therefore does not stop the line. Once blind, a signal is no longer followed.
    if (signal == asy_signal::blind || is_on(signal) == on)
        return false;
    signal = on ? asy_signal::moved_on : asy_signal::moved_off;
    return true;
}

void enable_receiver(asy& port, bool on)
{
    // An explicit change ends a hold. Otherwise a line that was put down while held would have its
    // receiver turned on again by asy_getc or asy_tick.
    port.held = false;
    write_bits(port, UART_IER, IER_RECEIVE, on);
}

void set_line_up(asy& port, bool up)
{
    enable_receiver(port, up);
    write_bits(port, UART_MCR, MCR_DTR | MCR_RTS, up);
}

bool has_reader(const asy& port)
{
    return port.ifp->receiver || asy_is_borrowed(*port.ifp);
}

// A full ring that somebody is reading holds the line back. One that nobody reads loses what comes.
void asy_rx_isr(asy& port)
{
    asy_counters& counters = port.counters;
    const MutableBytes ring = port.ring.buffer.bytes();
    bool wake_reader = false;
    u32 stored = 0;

    ++counters.rx_interrupts;
    for (;;) {
        // Reading the register clears its overrun bit, so each overrun is counted once.
        const u8 lsr = in(port, UART_LSR);
        if (lsr & LSR_OVERRUN)
            ++counters.hardware_overruns;
        if (!(lsr & LSR_DATA_READY))
            break;
        const bool full = port.ring.count == ring.size();
        if (full && has_reader(port)) {
            // The byte stays in the chip, which interrupts again for it as soon as reception is
            // enabled. held is set after the call because enable_receiver clears it.
            enable_receiver(port, false);
            port.held = wake_reader = true;
            break;
        }
        // With nobody reading, the byte is taken from the chip even if the ring is full; left
        // there, it would keep LSR_DATA_READY set and this loop would not end.
        const u8 byte = in(port, UART_RBR);
        ++counters.rx_chars;
        wake_reader |= byte == port.settings.trigger;
        if (full) {
            ++counters.software_overruns;
            continue;
        }
        // With read_at 6, count 3 and a ring of 8, the byte goes to slot 9 % 8 = 1, and count
        // becomes 4.
        ring[(port.ring.read_at + port.ring.count++) % ring.size()] = byte;
        ++stored;
    }
    counters.ring_high = std::max(counters.ring_high, static_cast<u32>(port.ring.count));
    counters.hardware_high = std::max(counters.hardware_high, stored);
    if (wake_reader)
        proc_signal(&port.ring, 1);
}

// Once CTS has been seen to change, nothing at all is sent while it is off.
bool may_send(const asy& port)
{
    return port.cts != asy_signal::moved_off;
}

void asy_tx_isr(asy& port)
{
    ++port.counters.tx_interrupts;
    // The block keeps its unsent rest. asy_msr_isr enables the interrupt again when CTS comes
    // back.
    if (!may_send(port))
        return write_bits(port, UART_IER, IER_TRANSMIT, false);
    while (!port.block.empty() && (in(port, UART_LSR) & LSR_THR_EMPTY)) {
        // An empty transmitter has room for a whole FIFO: with 16 bytes of it, a block of 40 goes
        // out as 16, 16 and 8, one part per call. Without a FIFO the status is read again before
        // each byte.
        const size_t count = std::min(port.block.size(), port.fifo ? UART_FIFO_SIZE : 1);
        for (const u8 byte : port.block.first(count))
            out(port, UART_THR, byte);
        port.block = port.block.subspan(count);
        port.counters.tx_chars += static_cast<u32>(count);
        if (port.fifo)
            break;
    }
    if (!port.block.empty())
        return;
    // With nothing left to send the interrupt has to be turned off, and the transmitter process is
    // woken to supply the next block.
    write_bits(port, UART_IER, IER_TRANSMIT, false);
    proc_signal(&port, 1);
}

void asy_msr_isr(asy& port)
{
    const u8 msr = in(port, UART_MSR);
    ++port.counters.modem_interrupts;
    // Enabling the interrupt while the transmitter is empty raises one at once, and that resumes a
    // block that CTS had stopped.
    if (follow(port.cts, msr & MSR_CTS))
        write_bits(port, UART_IER, IER_TRANSMIT, is_on(port.cts) && !port.block.empty());
    if (follow(port.rlsd, msr & MSR_RLSD))
        proc_signal(&port.rlsd, 1);
    // A ring raises DTR and RTS and turns reception on, even on a line that had been put down.
    if (msr & (MSR_RING | MSR_RING_ENDED))
        set_line_up(port, true);
}

// Gives the handler to which the interrupt is passed on, if any.
irq_handler asy_isr(asy& port)
{
    // Causes are served until none is pending. The PC's interrupt controller reacts to an edge,
    // and a cause left over would hold the line high so that no further edge came.
    for (u8 iir = in(port, UART_IIR); !(iir & IIR_NONE); iir = in(port, UART_IIR)) {
        switch (iir & IIR_CAUSE) {
        case IIR_MODEM:
            asy_msr_isr(port);
            break;
        case IIR_TRANSMIT:
            asy_tx_isr(port);
            break;
        case IIR_RECEIVE:
            asy_rx_isr(port);
            break;
        }
        if (iir & IIR_TIMEOUT)
            ++port.counters.fifo_timeouts;
    }
    return port.settings.chain ? port.saved.vector : nullptr;
}

// An interrupt vector passes no argument, so each port has an entry of its own with the port's
// number built in.
template <size_t Port>
void irq_entry()
{
    pc_eoi();
    if (const irq_handler next = asy_isr(asy_ports[Port]))
        next();
}

constexpr irq_handler asy_irq_entries[ASY_PORTS] = {irq_entry<0>, irq_entry<1>, irq_entry<2>, irq_entry<3>,
                                                    irq_entry<4>};

void asy_start_tx(asy& port, Bytes block)
{
    // The block is set even if CTS forbids sending, since the modem handler looks there for work
    // when CTS returns. If sending is allowed, the first bytes go out from here without waiting
    // for an interrupt.
    port.block = block;
    if (!may_send(port))
        return;
    write_bits(port, UART_IER, IER_TRANSMIT, true);
    asy_tx_isr(port);
}

[[noreturn]] void asy_tx_process(asy& port)
{
    for (;;) {
        while (port.send_queue.empty())
            proc_wait(&port.send_queue);
        // The packet has to live until its last block is empty, because port.block points into it.
        // sending covers the time when the packet has left the queue but not yet the chip's
        // driver, so that sent_all does not take the line for idle.
        const Packet packet = buf_queue_take(port.send_queue);
        port.sending = true;
        proc_signal(&port.block);
        for (const Bytes block : packet) {
            asy_start_tx(port, block);
            while (!port.block.empty())
                proc_wait(&port);
        }
        port.sending = false;
    }
}

// Nothing waits to be sent, and the last byte has left the chip.
bool sent_all(const asy& port)
{
    return !port.ifp || (port.send_queue.empty() && !port.sending && (in(port, UART_LSR) & LSR_ALL_SENT));
}

void save_state(asy& port)
{
    port.saved = {
        .vector = pc_irq_get_vector(port.settings.irq),
        .irq_enabled = pc_irq_enabled(port.settings.irq),
        .lcr = in(port, UART_LCR),
        .ier = in(port, UART_IER),
        .mcr = in(port, UART_MCR),
    };
    port.saved.divisor = read_divisor(port);

    // What is found now is the starting point; the signals count as moved once they differ from
    // it.
    const u8 msr = in(port, UART_MSR);
    port.cts = msr & MSR_CTS ? asy_signal::found_on : asy_signal::found_off;
    port.rlsd = msr & MSR_RLSD ? asy_signal::found_on : asy_signal::found_off;
}

void probe_fifo(asy& port)
{
    out(port, UART_FCR, FCR_ENABLE);
    // A chip with a working FIFO shows both FIFO bits after it is enabled. The operator's option
    // overrides a chip that does not.
    port.fifo = (in(port, UART_IIR) & IIR_FIFOS) == IIR_FIFOS || port.settings.force_fifo;
    out(port, UART_FCR, port.fifo ? FIFO_SETUP : 0);
}

// If a later port has taken the IRQ over, that port inherits what this one would have put back.
void give_back_irq(const asy& port)
{
    // Say port 2 attached after port 0 on the same IRQ, and so saved port 0's entry. If port 0
    // stops first, restoring the vector would cut port 2 off; instead port 2 takes over what port
    // 0 had saved. It goes on chaining only if port 0 chained as well.
    const irq_handler entry = asy_irq_entries[port.ifp->device];
    for (asy& later : asy_ports) {
        if (later.ifp && later.saved.vector == entry) {
            later.saved.vector = port.saved.vector;
            later.saved.irq_enabled = port.saved.irq_enabled;
            later.settings.chain &= port.settings.chain;
            return;
        }
    }
    pc_irq_set_vector(port.settings.irq, port.saved.vector);
    if (!port.saved.irq_enabled)
        pc_irq_disable(port.settings.irq);
}

i32 modem_output(const asy& port, u8 mask, std::optional<i32> value)
{
    if (value)
        write_bits(port, UART_MCR, mask, *value != 0);
    return (in(port, UART_MCR) & mask) != 0;
}

i32 parity(const asy& port, std::optional<i32> value)
{
    static constexpr u8 formats[] = {LCR_8_BITS, LCR_7_BITS | LCR_PARITY | LCR_EVEN, LCR_7_BITS | LCR_PARITY};
    // A value outside 0 to 2 changes nothing, and the answer is the format in force. The other
    // bits of the register, such as the stop bits, are kept.
    if (value && *value >= PARITY_NONE && *value <= PARITY_ODD) {
        const u8 others = in(port, UART_LCR) & static_cast<u8>(~(LCR_WORD | LCR_PARITY | LCR_EVEN));
        out(port, UART_LCR, others | formats[*value]);
    }
    const u8 lcr = in(port, UART_LCR);
    return !(lcr & LCR_PARITY) ? PARITY_NONE : lcr & LCR_EVEN ? PARITY_EVEN : PARITY_ODD;
}

}  // namespace

asy* asy_port_of(const iface& ifp)
{
    // A KISS port has its master's device number but is not the port's interface, so it gets null
    // here.
    return ifp.device < ASY_PORTS && asy_ports[ifp.device].ifp == &ifp ? &asy_ports[ifp.device] : nullptr;
}

void asy_port_init(iface& ifp, const asy_settings& settings, HeapBytes ring)
{
    asy& port = asy_ports[ifp.device];
    port.ifp = &ifp;
    port.settings = settings;
    port.ring = {.buffer = std::move(ring)};
    port.held = false;
    port.sending = false;
    port.counters = {};

    in(port, UART_RBR);
    // The state has to be saved before the vector, the line format and the FIFO are changed below.
    save_state(port);
    pc_irq_set_vector(settings.irq, asy_irq_entries[ifp.device]);
    out(port, UART_LCR, LCR_8_BITS);
    probe_fifo(port);
    out(port, UART_IER, IER_RECEIVE | IER_MODEM);
    // On a PC, OUT2 connects the chip's interrupt output to the bus; without it no interrupt
    // arrives.
    write_bits(port, UART_MCR, MCR_OUT2, true);
    pc_irq_enable(settings.irq);
    // The speed found on the chip is kept until another is set: with a base of 115200, a divisor
    // of 12 means 9600. A divisor of 0 is shown as speed 0.
    port.speed = port.saved.divisor ? UART_BASE_SPEED / port.saved.divisor : 0;

    ifp.transmitter.reset(proc_create(if_name_suffix(ifp, " tx"), TX_STACK, [&port] { asy_tx_process(port); }));
    if (ifp.status)
        ifp.status(ifp, if_param::up, 0);
}

void asy_port_stop(asy& port)
{
    // This needs port.ifp for the device number, so it comes before the pointer is cleared.
    give_back_irq(port);
    write_divisor(port, port.saved.divisor);
    out(port, UART_LCR, port.saved.lcr);
    out(port, UART_IER, port.saved.ier);
    out(port, UART_MCR, port.saved.mcr);

    port.ifp = nullptr;
    port.ring = {};
    port.sending = false;
    port.block = {};
    buf_queue_free(port.send_queue);
    // The sleepers are woken last, when the port already shows that its interface is gone.
    proc_signal(&port.ring);
    proc_signal(&port.block);
    proc_signal(&port.rlsd);
}

bool asy_set_speed(asy& port, i32 speed)
{
    if (speed <= 0)
        return false;
    if (std::ranges::count(speeds, speed) == 0) {
        asy_report(txt_printf("unsupported speed: %d ,retaining ", speed));
        return false;
    }
    port.speed = static_cast<u32>(speed);
    write_divisor(port, static_cast<u16>(UART_BASE_SPEED / port.speed));
    return true;
}

if_param_answer asy_port_ioctl(iface& ifp, if_param parameter, std::optional<i32> value)
{
    asy& port = asy_ports[ifp.device];
    switch (parameter) {
    case if_param::dtr:
        return modem_output(port, MCR_DTR, value);
    case if_param::rts:
        return modem_output(port, MCR_RTS, value);
    case if_param::speed:
        if (value)
            asy_set_speed(port, *value);
        return static_cast<i32>(port.speed);
    case if_param::parity:
        return parity(port, value);
    case if_param::down:
        set_line_up(port, false);
        return 0;
    case if_param::up:
        set_line_up(port, true);
        return 1;
    case if_param::blind:
        enable_receiver(port, true);
        // Carrier is ignored from now on, and whoever waits for it is woken, since
        // asy_carrier_wait takes a blind line as having reached either state.
        port.rlsd = asy_signal::blind;
        proc_signal(&port.rlsd);
        return 1;
    default:
        return std::nullopt;
    }
}

std::optional<u8> asy_getc(asy& port)
{
    asy_ring& ring = port.ring;
    if (ring.count == 0) {
        // The port may have a new interface by the time the wait ends. The handle still tells
        // whether the old one is there, so its reader does not take the new one's bytes.
        const Handle<iface> attached = port.ifp;
        do {
            if (proc_wait(&ring) != 0 || !attached)
                return std::nullopt;
        } while (ring.count == 0);
    }
    const MutableBytes bytes = ring.buffer.bytes();
    const u8 byte = bytes[std::exchange(ring.read_at, (ring.read_at + 1) % bytes.size())];
    // Reception resumes at half full and not at the first free byte, so that the line is not
    // stopped and started for each one: a held ring of 1000 waits until 500 are left.
    if (--ring.count <= bytes.size() / 2 && port.held)
        enable_receiver(port, true);
    return byte;
}

bool asy_carrier_wait(asy& port, bool on)
{
    const auto reached = [&] { return port.rlsd == asy_signal::blind || is_on(port.rlsd) == on; };
    if (reached())
        return true;

    const Handle<iface> ifp = port.ifp;
    if (!proc_pause(CARRIER_SETTLE_MS))
        return false;
    while (ifp && !reached()) {
        if (proc_wait(&port.rlsd) != 0)
            return false;
    }
    if (!ifp)
        return false;
    if (port.rlsd == asy_signal::blind)
        return true;

    const if_param change = on ? if_param::up : if_param::down;
    ifp->ioctl(*ifp, change, 0);
    if (ifp->status)
        ifp->status(*ifp, change, 0);
    return true;
}

void asy_queue_send(asy& port, Packet packet)
{
    buf_queue_add(port.send_queue, std::move(packet));
}

bool asy_backlogged(const asy& port)
{
    return buf_queue_len(port.send_queue) >= MOST_QUEUED;
}

// The transmitter tells of no change in its last byte, so the lines are looked at between the shortest pauses, which
// last up to two ticks.
void asy_drain_all()
{
    constexpr i64 longest_pause_us = 2 * PC_TICK_US;
    // No pause may begin that could outlast the closing wait. With ticks of about 55 ms, the last
    // look is some 110 ms before its end.
    const i64 last_look = pc_clock_us() + ASY_CLOSING_WAIT_MS * 1000 - longest_pause_us;
    while (proc_may_block() && !std::ranges::all_of(asy_ports, sent_all) && pc_clock_us() <= last_look)
        proc_pause(1);
}

void asy_tick()
{
    for (asy& port : asy_ports) {
        if (!port.ifp)
            continue;
        // Wakes the reader for bytes that no trigger announced.
        if (port.ring.count > 0)
            proc_signal(&port.ring, 1);
        // The reader went away while the line was held, so asy_getc will not release it. Reception
        // is turned on again, and what no longer fits is counted as lost.
        if (port.held && !has_reader(port))
            enable_receiver(port, true);
        // Makes up for a transmit interrupt that was lost.
        if (!port.block.empty() && may_send(port) && (in(port, UART_LSR) & LSR_THR_EMPTY)) {
            ++port.counters.tx_timeouts;
            asy_tx_isr(port);
        }
    }
}

}  // namespace zav
