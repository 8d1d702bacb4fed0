/*
 * Keeps the state of four DMA channels and moves one byte for each call. Port writes set a
 * channel's address, count, page, direction and mask; a store or fetch then has `next_byte` check
 * the channel, advance it and find the place in `pc_memory`. `pc_dma_plug` must run before either,
 * as it sets the `controller` they use.
 */
#include "platform/dma.h"

#include "platform/device.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace zav {

namespace {

constexpr unsigned CONTROLLER_PORTS = 16;

static_assert(size_t{PC_DMA_PAGE} * (UINT8_MAX + 1) == PC_MEMORY_MOST, "a page register spans exactly the heap");

struct dma_channel {
    u16 address = 0;
    u16 count = 0;
    u8 page = 0;
    u8 direction = 0;
    // A channel moves nothing until a driver unmasks it.
    bool masked = true;
};

class DmaController final : public Device {
public:
    bool service() override { return false; }
    u8 port_in(u16 port) override;
    void port_out(u16 port, u8 value) override;

    u8* next_byte(unsigned number, u8 direction);

private:
    u16& word_at(u16 port);
    // One flag serves all the word ports, for reads and writes alike, so accesses must come in
    // pairs. With the flag cleared, writing 0x34 and then 0x12 gives 0x1234.
    unsigned next_shift() { return std::exchange(high_byte_next_, !high_byte_next_) ? 8 : 0; }

    std::array<dma_channel, DMA_CHANNELS> channels_;
    bool high_byte_next_ = false;
};

DmaController* controller = nullptr;

bool is_word_port(u16 port)
{
    return port <= DMA_PORTS.back().count;
}

u16& DmaController::word_at(u16 port)
{
    // Word ports lie in pairs, one pair to a channel: port 5 belongs to channel 2, and as it is
    // not that channel's address port 4, it means the count.
    const unsigned number = port / 2;
    return port == DMA_PORTS[number].address ? channels_[number].address : channels_[number].count;
}

u8 DmaController::port_in(u16 port)
{
    return is_word_port(port) ? static_cast<u8>(word_at(port) >> next_shift()) : Device::port_in(port);
}

void DmaController::port_out(u16 port, u8 value)
{
    if (is_word_port(port)) {
        u16& word = word_at(port);
        const unsigned shift = next_shift();
        word = static_cast<u16>((word & ~(UINT8_MAX << shift)) | value << shift);
    } else if (port == DMA_MASK_PORT) {
        channels_[value & DMA_CHANNEL_BITS].masked = value & DMA_MASKED;
    } else if (port == DMA_MODE_PORT) {
        channels_[value & DMA_CHANNEL_BITS].direction = value & DMA_DIRECTION;
    } else if (port == DMA_LOW_BYTE_NEXT_PORT) {
        high_byte_next_ = false;
    }
    // The page ports follow no order by channel, so they are looked up.
    for (unsigned number = 0; number < DMA_CHANNELS; ++number) {
        if (port == DMA_PORTS[number].page)
            channels_[number].page = value;
    }
}

u8* DmaController::next_byte(unsigned number, u8 direction)
{
    dma_channel& channel = channels_[number];
    if (channel.masked || channel.direction != direction)
        return nullptr;
    // The count is tested before it is lowered, so a count of 1 moves two bytes: the first call
    // leaves 0, and the second finds 0 and masks the channel. The address wraps from 0xFFFF to 0
    // without carrying into the page.
    channel.masked = channel.count-- == 0;
    return pc_memory + size_t{channel.page} * PC_DMA_PAGE + channel.address++;
}

}  // namespace

void pc_dma_plug()
{
    if (controller)
        return;
    controller = static_cast<DmaController*>(&pc_device_plug(std::make_unique<DmaController>()));
    bool claimed = pc_ports_claim(*controller, DMA_PORTS.front().address, CONTROLLER_PORTS);
    for (const dma_ports& ports : DMA_PORTS)
        claimed &= pc_ports_claim(*controller, ports.page, 1);
    if (!claimed)
        throw machine_error{"another device has the DMA controller's ports"};
}

bool pc_dma_store(unsigned channel, u8 byte)
{
    u8* place = controller->next_byte(channel, DMA_TO_MEMORY);
    if (place)
        *place = byte;
    return place != nullptr;
}

std::optional<u8> pc_dma_fetch(unsigned channel)
{
    const u8* place = controller->next_byte(channel, DMA_FROM_MEMORY);
    return place ? std::optional(*place) : std::nullopt;
}

}  // namespace zav
