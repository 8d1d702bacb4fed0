// The PC's 8237 DMA controller, with page registers of eight bits, which reach the whole arena.
// Drivers program it through its ports; a card's model asks it to move one byte at a time.
#pragma once

#include <array>
#include <optional>

#include "platform/types.h"

namespace zav {

constexpr unsigned DMA_CHANNELS = 4;

struct dma_ports {
    u16 address;  // this and the count take their low byte, then their high byte
    u16 count;    // one less than the number of bytes
    u16 page;
};

constexpr std::array<dma_ports, DMA_CHANNELS> DMA_PORTS = {
    {{0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82}}};

// What is written to the first two has the channel in its low bits.
constexpr u16 DMA_MASK_PORT = 0x0A;
constexpr u16 DMA_MODE_PORT = 0x0B;
constexpr u16 DMA_LOW_BYTE_NEXT_PORT = 0x0C;

constexpr u8 DMA_CHANNEL_BITS = 0x03;
constexpr u8 DMA_MASKED = 0x04;

constexpr u8 DMA_DIRECTION = 0x0C;
constexpr u8 DMA_TO_MEMORY = 0x04;
constexpr u8 DMA_FROM_MEMORY = 0x08;
constexpr u8 DMA_SINGLE = 0x40;

// Plugs the controller in, unless it is there already.
void pc_dma_plug();

// These fail on a channel that is masked or set for the other direction. A channel masks itself at the end of its
// count.
bool pc_dma_store(unsigned channel, u8 byte);
std::optional<u8> pc_dma_fetch(unsigned channel);

}  // namespace zav
