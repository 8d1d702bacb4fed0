#include "platform/uart.h"

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/serial_line.h"

namespace zav {

namespace {

constexpr unsigned REGISTER_COUNT = 8;
constexpr size_t trigger_levels[] = {1, 4, 8, 14};

class Fifo {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void push(u8 byte) { bytes_[(first_ + size_++) % UART_FIFO_SIZE] = byte; }
    u8 pop()
    {
        --size_;
        return bytes_[std::exchange(first_, (first_ + 1) % UART_FIFO_SIZE)];
    }

private:
    std::array<u8, UART_FIFO_SIZE> bytes_{};
    size_t first_ = 0;
    size_t size_ = 0;
};

u8 modem_status(serial_inputs lines)
{
    return static_cast<u8>((lines.cts ? MSR_CTS : 0) | (lines.dsr ? MSR_DSR : 0) | (lines.ring ? MSR_RING : 0) |
                           (lines.carrier ? MSR_RLSD : 0));
}

// The chip differs from a real one in that it cannot overrun: a byte comes off the line only while the receive
// interrupt is enabled and the FIFO has room. Break, loop-back and line errors are not modelled.
class Uart final : public Device {
public:
    Uart(u16 base, SerialLine::Kind kind, const std::string& path);

    bool service() override;
    u8 port_in(u16 port) override;
    void port_out(u16 port, u8 value) override;
    bool interrupting() const override { return raised_; }
    void power_off() override { line_.remove_link(); }

private:
    size_t depth() const { return fcr_ & FCR_ENABLE ? UART_FIFO_SIZE : 1; }
    bool shift();
    bool sense_modem_lines();
    u8 cause() const;
    void raise_interrupt();

    u8 read_iir();
    u8 read_lsr() const;
    void write_thr(u8 value);
    void write_ier(u8 value);
    void write_fcr(u8 value);
    void write_lcr(u8 value);
    void write_mcr(u8 value);

    u16 base_;
    SerialLine line_;
    Fifo received_;
    Fifo to_send_;
    bool emptied_ = false;  // the transmitter has run empty, and nobody has been told yet
    bool raised_ = false;
    i64 quiet_until_ = 0;
    u16 divisor_;
    u8 ier_ = 0;
    u8 fcr_ = 0;
    u8 lcr_ = LCR_8_BITS;
    u8 mcr_ = 0;
    u8 modem_lines_;
    u8 modem_changes_ = 0;
    u8 scratch_ = 0;
};

Uart::Uart(u16 base, SerialLine::Kind kind, const std::string& path)
    : base_(base),
      line_(kind, path),
      divisor_(static_cast<u16>(UART_BASE_SPEED / line_.format().speed)),
      modem_lines_(modem_status(line_.inputs()))
{
    const serial_outputs found = line_.outputs();
    mcr_ = static_cast<u8>((found.dtr ? MCR_DTR : 0) | (found.rts ? MCR_RTS : 0));
}

bool Uart::service()
{
    const bool exchanged = line_.service();
    const bool shifted = shift();
    const bool changed = sense_modem_lines();
    raise_interrupt();
    wake_at = line_.due();
    return exchanged || shifted || changed;
}

// Moves bytes between the FIFOs and the line.
bool Uart::shift()
{
    bool moved = false;
    while (!to_send_.empty() && line_.can_put()) {
        line_.put(to_send_.pop());
        emptied_ = to_send_.empty();
        moved = true;
    }
    while ((ier_ & IER_RECEIVE) && received_.size() < depth()) {
        const std::optional<u8> byte = line_.take();
        if (!byte)
            break;
        received_.push(*byte);
        moved = true;
    }
    return moved;
}

bool Uart::sense_modem_lines()
{
    const u8 now = modem_status(line_.inputs());
    const u8 changed = now ^ std::exchange(modem_lines_, now);
    // Of a ring, only the end is reported.
    modem_changes_ |= static_cast<u8>((changed & ~(now & MSR_RING)) >> MSR_CHANGE_SHIFT);
    return changed != 0;
}

// The most urgent of the interrupts that are pending and enabled. Fewer bytes than the trigger level time out at once.
u8 Uart::cause() const
{
    if ((ier_ & IER_RECEIVE) && !received_.empty())
        return received_.size() < trigger_levels[fcr_ >> FCR_TRIGGER_SHIFT] ? IIR_RECEIVE | IIR_TIMEOUT : IIR_RECEIVE;
    if ((ier_ & IER_TRANSMIT) && emptied_)
        return IIR_TRANSMIT;
    if ((ier_ & IER_MODEM) && modem_changes_)
        return IIR_MODEM;
    return IIR_NONE;
}

// A PC's interrupts are edges. If another port has taken the IRQ and never looks at this chip, holding the line up
// would keep the machine busy for ever; so an interrupt that nobody heeds is repeated only once a tick.
void Uart::raise_interrupt()
{
    raised_ = (mcr_ & MCR_OUT2) && cause() != IIR_NONE && pc_clock_us() >= quiet_until_;
    if (raised_)
        quiet_until_ = pc_clock_us() + PC_TICK_US;
}

u8 Uart::port_in(u16 port)
{
    const bool latch = lcr_ & LCR_DLAB;
    switch (port - base_) {
    case UART_RBR:
        return latch ? static_cast<u8>(divisor_) : received_.empty() ? 0 : received_.pop();
    case UART_IER:
        return latch ? static_cast<u8>(divisor_ >> 8) : ier_;
    case UART_IIR:
        return read_iir();
    case UART_LCR:
        return lcr_;
    case UART_MCR:
        return mcr_;
    case UART_LSR:
        return read_lsr();
    case UART_MSR:
        return modem_lines_ | std::exchange(modem_changes_, 0);
    default:
        return scratch_;
    }
}

void Uart::port_out(u16 port, u8 value)
{
    const int offset = port - base_;
    if ((lcr_ & LCR_DLAB) && offset <= UART_DLM) {
        divisor_ = static_cast<u16>(offset == UART_DLL ? (divisor_ & 0xFF00) | value : (divisor_ & 0xFF) | value << 8);
        return;
    }
    switch (offset) {
    case UART_THR:
        return write_thr(value);
    case UART_IER:
        return write_ier(value);
    case UART_FCR:
        return write_fcr(value);
    case UART_LCR:
        return write_lcr(value);
    case UART_MCR:
        return write_mcr(value);
    case UART_SCR:
        scratch_ = value;
    }
}

// The line moves on between a handler's passes, so that one interrupt can serve a whole burst.
u8 Uart::read_iir()
{
    quiet_until_ = 0;
    shift();
    const u8 pending = cause();
    if (pending == IIR_TRANSMIT)
        emptied_ = false;
    return fcr_ & FCR_ENABLE ? pending | IIR_FIFOS : pending;
}

// The line is the shift register: the transmitter is empty once the host has sent the last byte.
u8 Uart::read_lsr() const
{
    const bool fifo_empty = to_send_.empty();
    return static_cast<u8>((received_.empty() ? 0 : LSR_DATA_READY) | (fifo_empty ? LSR_THR_EMPTY : 0) |
                           (fifo_empty && !line_.sending() ? LSR_ALL_SENT : 0));
}

void Uart::write_thr(u8 value)
{
    emptied_ = false;
    if (to_send_.size() < depth())
        to_send_.push(value);
}

void Uart::write_ier(u8 value)
{
    if (value & ~ier_ & IER_TRANSMIT)
        emptied_ = to_send_.empty();
    ier_ = value & IER_BITS;
}

void Uart::write_fcr(u8 value)
{
    const bool enable = value & FCR_ENABLE;
    const bool toggled = (value ^ fcr_) & FCR_ENABLE;
    if (toggled || (enable && (value & FCR_RESET_RECEIVE)))
        received_.clear();
    if (toggled || (enable && (value & FCR_RESET_TRANSMIT))) {
        emptied_ |= !to_send_.empty();
        to_send_.clear();
    }
    fcr_ = enable ? value : 0;
}

// A new divisor takes effect when the latch is closed, so the host never sees half of one.
void Uart::write_lcr(u8 value)
{
    lcr_ = value;
    if ((value & LCR_DLAB) || divisor_ == 0)
        return;
    line_.set_format({
        .speed = UART_BASE_SPEED / divisor_,
        .data_bits = SERIAL_LEAST_DATA_BITS + (value & LCR_WORD),
        .parity = (value & LCR_PARITY) != 0,
        .even = (value & LCR_EVEN) != 0,
        .two_stop_bits = (value & LCR_TWO_STOPS) != 0,
    });
}

void Uart::write_mcr(u8 value)
{
    mcr_ = value & MCR_BITS;
    line_.set_outputs({.dtr = (value & MCR_DTR) != 0, .rts = (value & MCR_RTS) != 0});
}

}  // namespace

void pc_uart_plug(MachineLine& line)
{
    const auto base = static_cast<u16>(line.hex("base port", 0x10000 - REGISTER_COUNT));
    const unsigned irq = line.decimal("IRQ", 0, PC_IRQ_COUNT - 1);
    const std::string back_end = line.word("back end");
    if (back_end != "device" && back_end != "pty")
        throw machine_error{"the back end must be device or pty, not " + back_end};

    const SerialLine::Kind kind = back_end == "pty" ? SerialLine::Kind::pty : SerialLine::Kind::device;
    Device& uart = pc_device_plug(std::make_unique<Uart>(base, kind, line.path("path")));
    uart.irq = irq;
    if (!pc_ports_claim(uart, base, REGISTER_COUNT))
        throw machine_error{"another device has these ports"};
}

}  // namespace zav
