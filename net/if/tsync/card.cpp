#include "net/if/tsync/card.h"

#include <algorithm>

#include "platform/dma.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

namespace zav {

tsync_card_state tsync_card;

namespace {

constexpr u16 CLOCKS_PER_MS = TSYNC_CLOCK_HZ / 1000;

void out_word(u16 port, size_t word)
{
    pc_port_out(port, static_cast<u8>(word));
    pc_port_out(port, static_cast<u8>(word >> 8));
}

void stop_timer(unsigned channel)
{
    pc_port_out(tsync_port(TSYNC_TIMER_MODE),
                static_cast<u8>((channel + 1) << TSYNC_TIMER_SELECT_SHIFT | TSYNC_TIMER_ONE_SHOT));
    tsync_timer_acknowledge(channel);
}

}  // namespace

void tsync_card_take(u16 base, unsigned irq, irq_handler handler)
{
    tsync_card = {base, irq, pc_irq_get_vector(irq), pc_irq_enabled(irq)};
    pc_irq_set_vector(irq, handler);
    pc_irq_enable(irq);
    pc_port_out(tsync_port(TSYNC_CONTROL), tsync_card.control);
    pc_port_out(tsync_port(TSYNC_STEERING), 0);
}

void tsync_card_give_back()
{
    tsync_set_control(TSYNC_CONTROL_INTERRUPT, false);
    pc_irq_set_vector(tsync_card.irq, tsync_card.saved_vector);
    if (!tsync_card.irq_was_enabled)
        pc_irq_disable(tsync_card.irq);
}

u16 tsync_port(tsync_register offset)
{
    return static_cast<u16>(tsync_card.base + offset);
}

void tsync_set_control(u8 bits, bool on)
{
    tsync_card.control = static_cast<u8>(on ? tsync_card.control | bits : tsync_card.control & ~bits);
    pc_port_out(tsync_port(TSYNC_CONTROL), tsync_card.control);
}

void tsync_timers_init()
{
    pc_port_out(tsync_port(TSYNC_TIMER_MODE), TSYNC_TIMER_SQUARE_WAVE);
    out_word(tsync_port(TSYNC_PRESCALER), CLOCKS_PER_MS);
    for (unsigned channel = 0; channel < TSYNC_CHANNELS; ++channel)
        stop_timer(channel);
}

// An empty slot reads as all ones, which no card does.
bool tsync_timer_reset(unsigned channel)
{
    stop_timer(channel);
    const u8 status = pc_port_in(tsync_port(TSYNC_STATUS));
    return status <= TSYNC_STATUS_QUIET && (status & tsync_bit(TSYNC_STATUS_TIMER, channel));
}

void tsync_timer_acknowledge(unsigned channel)
{
    pc_port_in(tsync_port(channel == 0 ? TSYNC_ACKNOWLEDGE_0 : TSYNC_ACKNOWLEDGE_1));
}

// The counter would take 0 for 65536.
void tsync_timer_start(tsync_dcb& dcb, u16 ms, drv_timer expired)
{
    dcb.timer = expired;
    out_word(tsync_port(dcb.settings.channel == 0 ? TSYNC_TIMER_0 : TSYNC_TIMER_1), std::max<u16>(ms, 1));
}

void tsync_dma_mask(const tsync_dma& dma, bool masked)
{
    pc_port_out(DMA_MASK_PORT, dma.channel | (masked ? DMA_MASKED : 0));
}

void tsync_dma_steer(const tsync_dma& dma, u8 direction)
{
    pc_port_out(DMA_MODE_PORT, dma.channel | DMA_SINGLE | direction);
    pc_port_out(tsync_port(TSYNC_STEERING), dma.steering);
}

void tsync_dma_load(const tsync_dma& dma, Bytes area)
{
    const dma_ports& ports = DMA_PORTS[dma.channel];
    const u32 address = pc_physical_address(area.data());
    pc_port_out(ports.page, static_cast<u8>(address / PC_DMA_PAGE));
    pc_port_out(DMA_LOW_BYTE_NEXT_PORT, 0);
    out_word(ports.count, area.size() - 1);
    out_word(ports.address, address % PC_DMA_PAGE);
}

u16 tsync_dma_left(const tsync_dma& dma)
{
    pc_port_out(DMA_LOW_BYTE_NEXT_PORT, 0);
    const u8 low = pc_port_in(DMA_PORTS[dma.channel].count);
    const u8 high = pc_port_in(DMA_PORTS[dma.channel].count);
    return static_cast<u16>((high << 8 | low) + 1);
}

}  // namespace zav
