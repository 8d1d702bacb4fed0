// What the two channels of the synchronous card share: its own registers, its timer, its IRQ and the DMA controller.
// The first channel to be attached takes the card, and the last to go gives it back.
#pragma once

#include "net/if/tsync/dcb.h"

namespace zav {

struct tsync_card_state {
    u16 base = 0x230;
    unsigned irq = 0;
    void (*saved_vector)() = nullptr;
    bool irq_was_enabled = false;
    u8 control = 0;  // the register cannot be read back
};

extern tsync_card_state tsync_card;

void tsync_card_take(u16 base, unsigned irq, void (*handler)());
void tsync_card_give_back();

u16 tsync_port(tsync_register offset);
void tsync_set_control(u8 bits, bool on);

// Of a bit that the card has for each channel, this channel's.
inline u8 tsync_bit(u8 bit, unsigned channel)
{
    return static_cast<u8>(bit << channel);
}

// Makes the card's timers count milliseconds.
void tsync_timers_init();
// Stops the channel's timer. False if no card answers as one should.
bool tsync_timer_reset(unsigned channel);
void tsync_timer_acknowledge(unsigned channel);
void tsync_timer_start(tsync_dcb& dcb, u16 ms, drv_timer expired);

void tsync_dma_mask(const tsync_dma& dma, bool masked);
// Sets the direction, and joins the DMA channel to the SCC channel that was written to last.
void tsync_dma_steer(const tsync_dma& dma, u8 direction);
// The area must lie within one page.
void tsync_dma_load(const tsync_dma& dma, Bytes area);
// How many bytes of the area have not been moved.
u16 tsync_dma_left(const tsync_dma& dma);

}  // namespace zav
