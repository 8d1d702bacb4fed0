// The receive buffers of one channel of a card, made beforehand because its interrupt handler cannot allocate.
// Each has room in front for the input queue's prefix, so that netin_post queues a frame where it lies.
#pragma once

#include "kernel/packet.h"
#include "platform/memory.h"

namespace zav {

// The largest buffer that never has to cross a page of the DMA controller: of two that lie side by side, one is
// within a page. A larger one could take every block of the heap before it found one that is.
constexpr size_t IF_POOL_DMA_LARGEST = PC_DMA_PAGE / 2 - 256;

// Its address is the event that wakes if_pool_keep.
struct if_pool {
    size_t size = 0;   // of each buffer
    u16 target = 0;    // how many to keep
    bool dma = false;  // no buffer may cross a page of the DMA controller
    PacketQueue buffers;
};

inline size_t if_pool_count(const if_pool& pool)
{
    return buf_queue_len(pool.buffers);
}

// `size` bytes, to be filled through front() and cut with buf_trim. False from an empty pool. Handlers may call it.
inline Packet if_pool_take(if_pool& pool)
{
    return buf_queue_take(pool.buffers);
}

// One buffer such as a pool holds. False when memory is short, and for DMA when it is larger than
// IF_POOL_DMA_LARGEST.
Packet if_pool_buffer(size_t size, bool dma);

// Brings the pool up to its target, without waiting. False if memory ran short first.
bool if_pool_fill(if_pool& pool);

// The body of a channel's refilling process: it fills the pool whenever that is signalled, and once a tick for as
// long as memory is short. The process has to end before the pool does.
[[noreturn]] void if_pool_keep(if_pool& pool);

}  // namespace zav
