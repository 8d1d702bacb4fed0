#include "net/if/pool.h"

#include "net/if/input.h"
#include "platform/memory.h"

namespace zav {

namespace {

// These few are taken even below the memory threshold, or the acknowledgements that free memory would go unheard.
constexpr size_t ESSENTIAL_BUFFERS = 4;
constexpr i64 RETRY_MS = 1;

bool crosses_dma_page(Bytes area)
{
    return pc_physical_address(&area.front()) / PC_DMA_PAGE != pc_physical_address(&area.back()) / PC_DMA_PAGE;
}

}  // namespace

Packet if_pool_buffer(size_t size, bool dma)
{
    if (dma && size > IF_POOL_DMA_LARGEST)
        return {};
    PacketQueue set_aside;  // or the heap would offer the same block again
    for (;;) {
        Packet buffer = buf_alloc(size, NETIN_PREFIX);
        if (!buffer || !dma || !crosses_dma_page(buffer.front()))
            return buffer;
        buf_queue_add(set_aside, std::move(buffer));
    }
}

bool if_pool_fill(if_pool& pool)
{
    while (if_pool_count(pool) < pool.target) {
        if (if_pool_count(pool) >= ESSENTIAL_BUFFERS && mem_short(pool.size))
            return false;
        Packet buffer = if_pool_buffer(pool.size, pool.dma);
        if (!buffer)
            return false;
        buf_queue_add(pool.buffers, std::move(buffer));
    }
    return true;
}

void if_pool_keep(if_pool& pool)
{
    for (;;) {
        const Alarm retry(if_pool_fill(pool) ? 0 : RETRY_MS);
        proc_wait(&pool);
    }
}

}  // namespace zav
