/*
 * Emulates a two-channel synchronous serial card behind eleven I/O ports. Port accesses set SCC
 * registers, timers, DMA routes and the interrupt enable; service() reads the clock, moves the
 * channels and wires on, and works out whether to raise the IRQ and when to wake next. The first
 * configuration line for a base port creates the card, and the line for its other channel joins
 * it.
 */
#include "platform/tsync_card.h"

#include <map>

#include "platform/clock.h"
#include "platform/dma.h"
#include "platform/interrupts.h"
#include "platform/scc_channel.h"

namespace zav {

namespace {

constexpr unsigned PORT_COUNT = TSYNC_ACKNOWLEDGE_1 + 1;
constexpr unsigned PRESCALER = 0;
// A 16-bit counter loaded with 0 counts the full 65536.
constexpr i64 COUNT_OF_ZERO = 0x10000;
constexpr i64 US_PER_SECOND = 1'000'000;

// One counter of the 8254.
struct counter {
    std::optional<u8> low_byte;
    i64 count = COUNT_OF_ZERO;
    std::optional<i64> expires_at;
    // Stays set until the acknowledge port is read, even if a new count is loaded.
    bool expired = false;
};

// Either use bit turns DMA on; the order bit then picks the channels. 0x19 receives on 1 and
// transmits on 3, 0x1D does the reverse, and 0x18 only transmits, on 1.
dma_route route_of(u8 steering)
{
    if (!(steering & (TSYNC_STEER_USE_1 | TSYNC_STEER_USE_3)))
        return {};
    const unsigned first = steering & TSYNC_STEER_3_FIRST ? 3 : 1;
    const unsigned second = steering & TSYNC_STEER_3_FIRST ? 1 : 3;
    if (steering & TSYNC_STEER_BOTH_WAYS)
        return {.receive = first, .transmit = second};
    return steering & TSYNC_STEER_RECEIVE ? dma_route{.receive = first} : dma_route{.transmit = first};
}

void keep_earlier(std::optional<i64>& earliest, std::optional<i64> time)
{
    if (time && (!earliest || *time < *earliest))
        earliest = time;
}

class Card final : public Device {
public:
    explicit Card(u16 base) : base_(base) {}

    bool service() override;
    u8 port_in(u16 port) override;
    void port_out(u16 port, u8 value) override;
    bool interrupting() const override { return raised_; }

    std::array<SccChannel, TSYNC_CHANNELS> channels;

private:
    counter& timer_of(unsigned channel) { return counters_[PRESCALER + 1 + channel]; }
    void advance();
    u8 status();
    u8 read_status();
    u8 pending() const;
    u8 vector() const;
    u8 read_scc(unsigned channel);
    void write_scc(unsigned channel, u8 value);
    void write_count(unsigned number, u8 value);
    void write_timer_mode(u8 value);

    u16 base_;
    i64 now_ = 0;  // stands still during a handler, which therefore comes to an end
    u8 control_ = 0;
    bool raised_ = false;
    i64 unheeded_until_ = 0;
    std::array<counter, 1 + TSYNC_CHANNELS> counters_;

    bool scc_may_interrupt_ = false;
    u8 selected_register_ = 0;
    unsigned written_last_ = 0;
};

std::map<u16, Card*> cards;

bool Card::service()
{
    now_ = pc_clock_us();
    bool happened = false;
    for (SccChannel& channel : channels)
        happened |= channel.listen(now_);
    advance();
    // The |= evaluates its right side whatever happened before, so both channels are served. A
    // channel without a configuration line has no wire.
    for (SccChannel& channel : channels)
        happened |= channel.wire && channel.wire->service();

    // If the IRQ belongs to a handler that never looks at this card, it is raised only once a tick.
    raised_ = (control_ & TSYNC_CONTROL_INTERRUPT) && status() != TSYNC_STATUS_QUIET && now_ >= unheeded_until_;
    if (raised_)
        unheeded_until_ = now_ + PC_TICK_US;
    return happened;
}

void Card::advance()
{
    // Rebuilt from nothing, so a deadline that has passed or been stopped leaves no stale wake-up.
    wake_at.reset();
    for (unsigned channel = 0; channel < TSYNC_CHANNELS; ++channel) {
        counter& timer = timer_of(channel);
        if (timer.expires_at && *timer.expires_at <= now_) {
            timer.expires_at.reset();
            timer.expired = true;
        }
        channels[channel].advance(now_);
        keep_earlier(wake_at, timer.expires_at);
        keep_earlier(wake_at, channels[channel].due());
    }
}

u8 Card::status()
{
    u8 asking = scc_may_interrupt_ && pending() ? TSYNC_STATUS_SCC : 0;
    for (unsigned channel = 0; channel < TSYNC_CHANNELS; ++channel) {
        if (timer_of(channel).expired)
            asking |= static_cast<u8>(TSYNC_STATUS_TIMER << channel);
    }
    // A bit is cleared for what is asking: with timer 1 alone expired, asking is 0x04 and the
    // result 0x03.
    return TSYNC_STATUS_QUIET & ~asking;
}

// The lines move on between a handler's passes, so that one interrupt serves all the bytes that are due.
u8 Card::read_status()
{
    // The handler has looked, so the next service may raise the IRQ at once. now_ is not refreshed
    // here.
    unheeded_until_ = 0;
    advance();
    return status();
}

u8 Card::pending() const
{
    return static_cast<u8>(channels[0].pending() << RR3_CHANNEL_A_SHIFT | channels[1].pending());
}

// The most urgent of the pending interrupts.
u8 Card::vector() const
{
    // Channel A goes before B, and receive before transmit before status. With nothing pending,
    // the result is RR2_STATUS for channel B.
    const bool from_a = channels[0].pending() != 0;
    const SccChannel& channel = channels[from_a ? 0 : 1];
    u8 cause = RR2_STATUS;
    if (channel.pending() & RR3_RECEIVE)
        cause = channel.receive_errors() ? RR2_SPECIAL : RR2_RECEIVE;
    else if (channel.pending() & RR3_TRANSMIT)
        cause = RR2_TRANSMIT;
    return from_a ? cause | RR2_CHANNEL_A : cause;
}

u8 Card::read_scc(unsigned channel)
{
    // A selection lasts for one access and then falls back to RR0. Both channels' control ports
    // share it.
    switch (std::exchange(selected_register_, RR0)) {
    case RR0:
        return channels[channel].status();
    case RR1:
        return channels[channel].receive_errors();
    case RR2:
        return vector();
    case RR3:
        return pending();
    default:
        return 0;
    }
}

void Card::write_scc(unsigned channel, u8 value)
{
    written_last_ = channel;
    const auto number = static_cast<scc_write_register>(std::exchange(selected_register_, WR0));
    // Reaching another register takes two writes: its number, then its value. In WR0 itself,
    // values from SCC_REGISTERS up go to the channel.
    if (number == WR0 && value < SCC_REGISTERS) {
        selected_register_ = value;
    } else if (number != WR9) {
        channels[channel].write(number, value);
    } else {
        scc_may_interrupt_ = value & WR9_MASTER_ENABLE;
        if (value & WR9_RESET_A)
            channels[0].reset();
        if (value & WR9_RESET_B)
            channels[1].reset();
    }
}

void Card::write_count(unsigned number, u8 value)
{
    counter& loaded = counters_[number];
    // Taking the low byte out lets the next pair start afresh: 0x00 and then 0x18 load 0x1800,
    // which is 6144.
    const std::optional<u8> low_byte = std::exchange(loaded.low_byte, std::nullopt);
    if (!low_byte) {
        loaded.low_byte = value;
        return;
    }
    const i64 count = value << 8 | *low_byte;
    loaded.count = count ? count : COUNT_OF_ZERO;
    // With a prescaler count of 6144, a timer count of 10 lasts 10 * 6144 * 1'000'000 / 6'144'000
    // = 10'000 us. The largest product, 65536 * 65536 * 1'000'000, fits in 64 bits. A later change
    // of the prescaler does not move a running timer.
    if (number != PRESCALER)
        loaded.expires_at = pc_clock_us() + loaded.count * counters_[PRESCALER].count * US_PER_SECOND / TSYNC_CLOCK_HZ;
}

void Card::write_timer_mode(u8 value)
{
    // 0x70 selects counter 1, which is timer 0. A selection of 3 has no counter and is ignored.
    const unsigned number = value >> TSYNC_TIMER_SELECT_SHIFT;
    if (number >= counters_.size())
        return;
    counters_[number].low_byte.reset();
    counters_[number].expires_at.reset();
}

u8 Card::port_in(u16 port)
{
    switch (const unsigned offset = port - base_) {
    case TSYNC_SCC_A_CONTROL:
        return read_scc(0);
    case TSYNC_SCC_B_CONTROL:
        return read_scc(1);
    case TSYNC_SCC_A_DATA:
        return channels[0].read_data();
    case TSYNC_SCC_B_DATA:
        return channels[1].read_data();
    case TSYNC_STATUS:
        return read_status();
    case TSYNC_ACKNOWLEDGE_0:
    case TSYNC_ACKNOWLEDGE_1:
        // The read itself acknowledges; the value comes from Device, as for an offset not listed
        // here.
        timer_of(offset - TSYNC_ACKNOWLEDGE_0).expired = false;
    }
    return Device::port_in(port);
}

void Card::port_out(u16 port, u8 value)
{
    switch (const unsigned offset = port - base_) {
    case TSYNC_SCC_A_CONTROL:
        return write_scc(0, value);
    case TSYNC_SCC_B_CONTROL:
        return write_scc(1, value);
    case TSYNC_SCC_A_DATA:
        return channels[0].write_data(value);
    case TSYNC_SCC_B_DATA:
        return channels[1].write_data(value);
    case TSYNC_PRESCALER:
    case TSYNC_TIMER_0:
    case TSYNC_TIMER_1:
        return write_count(offset - TSYNC_PRESCALER, value);
    case TSYNC_TIMER_MODE:
        return write_timer_mode(value);
    case TSYNC_STEERING:
        // The value names no channel, so the driver must first write to the SCC control port of
        // the one it means.
        channels[written_last_].route = route_of(value);
        break;
    case TSYNC_CONTROL:
        control_ = value;
    }
}

Card& card_at(u16 base, unsigned irq)
{
    Card*& card = cards[base];
    if (!card) {
        pc_dma_plug();
        card = static_cast<Card*>(&pc_device_plug(std::make_unique<Card>(base)));
        card->irq = irq;
        if (!pc_ports_claim(*card, base, PORT_COUNT))
            throw machine_error{"another device has these ports"};
    }
    if (card->irq != irq)
        throw machine_error{"the card's other channel has a different IRQ"};
    return *card;
}

}  // namespace

void pc_tsync_plug(MachineLine& line)
{
    // The limit, 0xFFF5, keeps all eleven ports within 16 bits.
    const auto base = static_cast<u16>(line.hex("base port", 0x10000 - PORT_COUNT));
    const unsigned irq = line.hex("IRQ", PC_IRQ_COUNT - 1);
    SccChannel& channel = card_at(base, irq).channels[line.hex("channel", TSYNC_CHANNELS - 1)];
    if (channel.wire)
        throw machine_error{"this channel has a wire already"};
    if (const std::string back_end = line.word("back end"); back_end != "wire")
        throw machine_error{"the back end must be wire, not " + back_end};
    // The wire takes the rest of the line, so the words before it have to be read first, and in
    // this order.
    channel.wire.emplace(line);
}

sync_modem& pc_tsync_modem(u16 base, unsigned channel)
{
    // Throws std::out_of_range if no card was plugged at this base or the channel is above 1.
    return cards.at(base)->channels.at(channel).modem;
}

}  // namespace zav
