/*
 * Emulates a card whose processors pass frames between shared memory and a wire. A configuration
 * line finds or makes the card for its control port and adds one Processor to it. A write to that
 * port rings a processor's doorbell or acknowledges its interrupt, while the frames themselves
 * move later, when service gives each processor its turn. Both processors share the card's IRQ and
 * its wake_at.
 */
#include "platform/switch_card.h"

#include <array>
#include <charconv>
#include <map>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/switch_window.h"
#include "platform/wire.h"

namespace zav {

namespace {

// A processor fills its slots no more often than this, which gives the driver time to replace its buffers.
constexpr i64 FILL_INTERVAL_US = 1000;

class Processor {
public:
    Processor(MutableBytes window, ipc_processor id, MachineLine& line)
        : window_(window), from_pc_(window, ipc_processor::pc, id), to_pc_(window, id, ipc_processor::pc), wire_(line)
    {
        ipc_alive_flag(window, id) = 1;
    }

    void ring()
    {
        rung_ = true;
        // The driver has started afresh at its first slot. Both lanes must return to theirs, or
        // the two sides would wait at different slots. Clearing also removes the restart marker,
        // so the next ring is an ordinary one.
        if (!from_pc_.restarted())
            return;
        from_pc_.clear();
        to_pc_.rewind();
    }

    // True if it did anything. It may ask for another turn by `wake_at`.
    bool work(std::optional<i64>& wake_at)
    {
        // The PC's slots are looked at only after a ring, and one ring pays for one look.
        const bool sent = std::exchange(rung_, false) && empty_slots();
        const bool received = wire_.readable() && fill_slots(wake_at);
        // The request stays up until the driver acknowledges it, even if later turns move nothing.
        interrupting |= sent || received;
        // The wire's service stands first so that it runs on every turn, whatever sent and
        // received are.
        return wire_.service() || sent || received;
    }

    bool interrupting = false;

private:
    bool empty_slots()
    {
        const bool any = from_pc_.full();
        // The length comes from the PC and can be as much as 65535, so it is cut to what a slot
        // holds.
        for (; from_pc_.full(); from_pc_.mark_read())
            wire_.send(from_pc_.data().first(std::min(from_pc_.length(), IPC_FRAME_MOST)));
        return any;
    }

    bool fill_slots(std::optional<i64>& wake_at)
    {
        if (!ipc_alive_flag(window_, ipc_processor::pc))
            return wire_.receive({}).has_value();
        // With the next slot still unread, nothing is taken from the wire.
        if (to_pc_.full())
            return false;
        if (pc_clock_us() < next_fill_us_) {
            // The other processor may have asked for an earlier turn, so the sooner time wins.
            // After a fill at 5000, a frame at 5400 asks for 6000.
            wake_at = std::min(wake_at.value_or(next_fill_us_), next_fill_us_);
            return false;
        }
        next_fill_us_ = pc_clock_us() + FILL_INTERVAL_US;
        while (!to_pc_.full()) {
            const std::optional<size_t> length = wire_.receive(to_pc_.data());
            // A frame that is too long is not marked as written, so its slot stays free for the
            // next one.
            if (!length || *length > IPC_FRAME_MOST)
                break;
            to_pc_.mark_written(*length);
        }
        return true;
    }

    MutableBytes window_;
    IpcLane from_pc_;
    IpcLane to_pc_;
    Wire wire_;
    bool rung_ = false;
    i64 next_fill_us_ = 0;
};

class SwitchCard final : public Device {
public:
    explicit SwitchCard(u32 window_base) : base(window_base) {}

    bool service() override
    {
        wake_at.reset();
        bool worked = false;
        for (std::optional<Processor>& processor : processors)
            worked |= processor && processor->work(wake_at);
        return worked;
    }

    void port_out(u16 /*port*/, u8 value) override
    {
        // Of each pair of lines, the even one is the main card's.
        std::optional<Processor>& processor = processors[value & 1];
        if (!(value & IPC_LINE_HIGH) || !processor)
            return;
        // The lowest bit has chosen the processor, so clearing it lets one pair of codes serve
        // both: 0x0A rings the main card, 0x0B the daughter card. The enable line becomes 6 here
        // and matches neither case.
        const auto line = static_cast<ipc_line>(value & ~IPC_LINE_HIGH & ~1);
        if (line == ipc_line::ring_mc)
            processor->ring();
        else if (line == ipc_line::acknowledge_mc)
            processor->interrupting = false;
    }

    bool interrupting() const override
    {
        return std::ranges::any_of(processors, [](const std::optional<Processor>& p) { return p && p->interrupting; });
    }

    const u32 base;
    std::array<std::optional<Processor>, 2> processors;
};

// Cards by control port. The pointers do not own: ownership goes to pc_device_plug.
std::map<u16, SwitchCard*> cards;

u32 read_window_base(MachineLine& line)
{
    const std::string text = line.word("window");
    std::string digits = text;
    // Both "d000:0000" and "0xd0000000" come to 0xD0000000. Text that is no number leaves base at
    // 0, which the check below refuses.
    std::erase_if(digits, [](char c) { return c == ':' || c == 'x'; });
    u32 base = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), base, 16);
    if (!ipc_window_base_valid(base))
        throw machine_error{"bad window \"" + text + "\" (8000, 9000, a000, c000, d000 or e000, then :0000)"};
    return base;
}

SwitchCard& card_at(u32 base, u16 port, unsigned irq)
{
    // A port seen for the first time gets a null entry, which is filled in below.
    SwitchCard*& card = cards[port];
    if (card && (card->base != base || card->irq != irq))
        throw machine_error{"the card at this control port has another window or IRQ"};
    if (card)
        return *card;
    card = &static_cast<SwitchCard&>(pc_device_plug(std::make_unique<SwitchCard>(base)));
    card->irq = irq;
    if (!pc_ports_claim(*card, port, 1))
        throw machine_error{"another device has this port"};
    return *card;
}

}  // namespace

void pc_switch_card_plug(MachineLine& line)
{
    // The fields are taken from the line in this order, and what follows "wire" is left for the
    // Wire that the Processor builds.
    const u32 base = read_window_base(line);
    const auto port = static_cast<u16>(line.decimal("control port", 1, UINT16_MAX));
    SwitchCard& card = card_at(base, port, line.hex("IRQ", PC_IRQ_COUNT - 1));

    const std::string name = line.word("processor");
    if (name != "mc" && name != "dc")
        throw machine_error{"unknown processor \"" + name + "\": use mc or dc"};
    const ipc_processor id = name == "mc" ? ipc_processor::mc : ipc_processor::dc;
    std::optional<Processor>& processor = card.processors[static_cast<size_t>(id)];
    if (processor)
        throw machine_error{"the card has this processor already"};
    if (line.word("back end") != "wire")
        throw machine_error{"a card's back end must be wire"};
    processor.emplace(pc_adapter_memory(base), id, line);
}

}  // namespace zav
