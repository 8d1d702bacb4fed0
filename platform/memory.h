// The machine's memory: the one arena that the station's heap grows in.
// An offset in the arena is a physical address, for DMA and for the operator's segment:offset.
#pragma once

#include "platform/types.h"

namespace zav {

class MachineLine;

constexpr size_t PC_MEMORY_MOST = size_t{16384} * 1024;
// Lies above PC_MEMORY_MOST, for the processes that must not wait for memory.
constexpr size_t PC_MEMORY_RESERVE = size_t{256} * 1024;
// A DMA transfer wraps around within a page of this size.
constexpr u32 PC_DMA_PAGE = 0x10000;

// Physical address 0.
extern u8* const pc_memory;
// How far the heap may grow, in bytes.
size_t pc_memory_size();
// The "memory" line of machine.cfg.
void pc_memory_plug(MachineLine& line);

inline u32 pc_physical_address(const void* in_arena)
{
    return static_cast<u32>(static_cast<const u8*>(in_arena) - pc_memory);
}

// A pointer as the operator sees it: segment:offset within the arena's first megabyte, else its low 32 bits.
u32 pc_ptr_to_long(const void* pointer);

// Copies from the arena whatever it holds, free blocks and their headers too.
void pc_memory_peek(u32 physical_address, MutableBytes into);

// The 64 KiB at a segment:offset where a card's window can appear. It is no part of the arena.
MutableBytes pc_adapter_memory(u32 base);

// Tell AddressSanitizer which parts of the arena may be touched.
void pc_memory_poison(const void* start, size_t size);
void pc_memory_unpoison(const void* start, size_t size);

}  // namespace zav
