/*
 * Serves malloc and free from one arena, through a list of free blocks in address order. malloc
 * takes a block from the list, and has morecore extend the heap when none fits; free puts it back,
 * merges it with its neighbours and wakes the processes that wait in mem_alloc_wait. A reserve
 * with a list of its own serves callers of mem_alloc_wait that may not block. gcollect runs for
 * ever and calls the pressure hooks when memory is short.
 */
#include "kernel/heap.h"

#include <algorithm>
#include <bit>

#include "kernel/log.h"
#include "kernel/proc.h"
#include "kernel/text.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

namespace zav {

mem_counters mem_stats;
i32 mem_threshold = 8192;
bool mem_efficient = true;
bool mem_debug = false;
u16 mem_minheap = 15360;

namespace {

// Blocks are named by their place in the arena, counted in units. Headers always stay poisoned.
struct memblock {
    u32 next;  // the next free block by address; while the block is allocated, the block itself
    u32 size;  // in units, the header included; always even
};

constexpr u32 UNIT = sizeof(memblock);
// Larger than any place, so the walk in give_block stops at the end of the list without a test of
// its own.
constexpr u32 NO_BLOCK = UINT32_MAX;
// The reserve begins where the heap must end at the latest, so the place alone tells free which
// list a block belongs to.
constexpr u32 RESERVE_START = PC_MEMORY_MOST / UNIT;
constexpr u32 RESERVE_UNITS = PC_MEMORY_RESERVE / UNIT;

u32 mem_anchor = NO_BLOCK;
u32 reserve_anchor = NO_BLOCK;
bool reserve_laid_out = false;
// Its address is also the event that the waiting processes sleep on.
unsigned mem_waiters = 0;

memblock* block_at(u32 place)
{
    return reinterpret_cast<memblock*>(pc_memory) + place;
}

// The data rounded up to whole units, plus one for the header, rounded up to an even number. With
// units of 8 bytes, 8 bytes of data take 2 units and 9 take 4.
u32 units_for(size_t size)
{
    return static_cast<u32>((size + UNIT - 1) / UNIT + 2) & ~u32{1};
}

size_t coreleft()
{
    return pc_memory_size() - mem_stats.heap_size;
}

// First fit. The tail of a larger block is handed out, so that the rest keeps its place on the list.
ZAV_UNSANITIZED u32 take_block(u32& anchor, u32 units)
{
    // `link` is the anchor or the `next` that leads to the block, so unlinking is the same for
    // both. From a block of 10 units at place 100, a request for 4 gets place 106.
    for (u32* link = &anchor; *link != NO_BLOCK; link = &block_at(*link)->next) {
        memblock* found = block_at(*link);
        if (found->size < units)
            continue;
        u32 place = *link;
        if (found->size == units) {
            *link = found->next;
        } else {
            found->size -= units;
            place += found->size;
        }
        block_at(place)->next = place;
        block_at(place)->size = units;
        return place;
    }
    return NO_BLOCK;
}

// Merges with both neighbours, so that no two free blocks ever touch.
ZAV_UNSANITIZED void give_block(u32& anchor, u32 place, u32 units)
{
    pc_memory_poison(block_at(place), size_t{units} * UNIT);
    u32 before = NO_BLOCK;
    u32 after = anchor;
    while (after < place) {
        before = after;
        after = block_at(after)->next;
    }

    // With free blocks of 6 units at 100 and of 10 at 110, giving back 4 units at 106 first joins
    // the later one, making 14, and then the earlier one, making 20.
    memblock* block = block_at(place);
    const bool joins_after = place + units == after;
    // The new `next` never names the block itself, which is how place_of can tell a second free.
    block->next = joins_after ? block_at(after)->next : after;
    block->size = joins_after ? units + block_at(after)->size : units;

    if (before == NO_BLOCK) {
        anchor = place;
    } else if (before + block_at(before)->size == place) {
        block_at(before)->size += block->size;
        block_at(before)->next = block->next;
    } else {
        block_at(before)->next = place;
    }
}

void* hand_out(u32 place, size_t size)
{
    ++mem_stats.allocs;
    void* data = block_at(place + 1);
    // Only the bytes asked for are opened; the header and what rounding added stay poisoned.
    pc_memory_unpoison(data, size);
    return data;
}

void mem_status_log()
{
    if (!mem_debug)
        return;
    std::vector<std::string> lines = mem_status_lines();
    lines.insert(lines.begin(), "Memory status:");
    lines.insert(lines.end() - 1, txt_printf("efficient %d, threshold %d", mem_efficient, mem_threshold));
    lines.back() += '\n';
    for (const std::string& line : lines)
        log_entry("", line);
}

bool morecore(u32 units)
{
    ++mem_stats.morecores;
    if (size_t{units} * UNIT > coreleft()) {
        log_write("morecore: Failure requesting %u (coreleft %zu)", units * UNIT, coreleft());
        mem_status_log();
        return false;
    }
    // The new units are given back as if they had been in use, so they merge with a free block at
    // the end of the heap. Their place comes from the old heap_size, which must therefore grow
    // only afterwards.
    give_block(mem_anchor, mem_stats.heap_size / UNIT, units);
    mem_stats.heap_size += units * UNIT;
    mem_stats.free_units += units;
    return true;
}

void* reserve_alloc(size_t size)
{
    if (!std::exchange(reserve_laid_out, true))
        give_block(reserve_anchor, RESERVE_START, RESERVE_UNITS);
    const u32 place = take_block(reserve_anchor, units_for(size));
    if (place == NO_BLOCK)
        throw out_of_memory();
    return hand_out(place, size);
}

// NO_BLOCK unless the pointer is one that was handed out and has not come back.
ZAV_UNSANITIZED u32 place_of(const void* data)
{
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(data) - reinterpret_cast<std::uintptr_t>(pc_memory) - UNIT;
    // An offset between the end of the heap and the reserve wraps to a huge number in the
    // subtraction, so the one comparison refuses it along with those beyond the reserve.
    if (offset % (size_t{2} * UNIT) != 0 ||
        (offset >= mem_stats.heap_size && offset - PC_MEMORY_MOST >= PC_MEMORY_RESERVE))
        return NO_BLOCK;
    const auto place = static_cast<u32>(offset / UNIT);
    return block_at(place)->next == place ? place : NO_BLOCK;
}

// Hands a copy of the header to code that is subject to the poison checks and could not read it in
// place.
ZAV_UNSANITIZED memblock header_of(u32 place)
{
    return {block_at(place)->next, block_at(place)->size};
}

void report_invalid_free(const void* data, const void* caller)
{
    const u32 pointer = pc_ptr_to_long(data);
    const u32 pc = pc_ptr_to_long(caller);
    const std::string warning =
        txt_printf("free: WARNING! invalid pointer (%04X:%04X) pc = %04x:%04x proc %s", pointer >> 16, pointer & 0xFFFF,
                   pc >> 16, pc & 0xFFFF, proc_current->name.c_str());
    pc_console_write(warning + '\n');
    ++mem_stats.invalid_frees;
    log_entry("", warning + ' ');
    mem_status_log();
}

}  // namespace

void* malloc(size_t size)
{
    if (!pc_ints_enabled())
        ++mem_stats.interrupt_allocs;
    if (size == 0 || size > MEM_LARGEST)
        return nullptr;
    ++mem_stats.sizes[std::bit_width(size) - 1];

    const u32 units = units_for(size);
    u32 place = take_block(mem_anchor, units);
    if (place == NO_BLOCK && morecore(units))
        place = take_block(mem_anchor, units);
    if (place == NO_BLOCK) {
        ++mem_stats.alloc_fails;
        return nullptr;
    }
    mem_stats.free_units -= units;
    return hand_out(place, size);
}

void free(void* block)
{
    if (!pc_ints_enabled())
        ++mem_stats.interrupt_frees;
    if (!block)
        return;
    const u32 place = place_of(block);
    // The return address has to be taken here; inside report_invalid_free it would point into
    // free.
    if (place == NO_BLOCK)
        return report_invalid_free(block, __builtin_return_address(0));

    ++mem_stats.frees;
    const u32 units = header_of(place).size;
    // Reserve blocks are not counted in free_units and wake no waiter, since malloc never draws on
    // the reserve.
    if (place >= RESERVE_START)
        return give_block(reserve_anchor, place, units);
    give_block(mem_anchor, place, units);
    mem_stats.free_units += units;
    if (mem_waiters > 0)
        proc_signal(&mem_waiters);
}

void* mem_alloc_wait(size_t size)
{
    struct Waiter {
        Waiter() { ++mem_waiters; }
        ~Waiter() { --mem_waiters; }
    };

    // malloc refuses such a size however much is free, so the wait below would never end.
    if (size > MEM_LARGEST)
        throw out_of_memory();
    for (;;) {
        if (void* block = malloc(size); block || size == 0)
            return block;
        if (!proc_may_block())
            return reserve_alloc(size);
        const Waiter waiter;
        // Another process may take the freed memory first, so waking up only means trying malloc
        // again.
        proc_wait_unalerted(&mem_waiters);
    }
}

// A total of separate pieces, so a request for less than this may still fail.
size_t mem_avail()
{
    return size_t{mem_stats.free_units} * UNIT + coreleft();
}

bool mem_short(size_t margin)
{
    return static_cast<i64>(mem_avail()) < mem_threshold + static_cast<i64>(margin);
}

HeapBytes HeapBytes::copy_wait(std::string_view text)
{
    HeapBytes copy = make_wait(text.size());
    std::ranges::copy(as_bytes(text), copy.bytes().begin());
    return copy;
}

void gcollect()
{
    for (;;) {
        proc_pause(1000);
        if (!mem_short())
            continue;
        // With a threshold of 8192, less than 4096 is red and the rest is yellow.
        const bool red = static_cast<i64>(mem_avail()) < mem_threshold / 2;
        ++(red ? mem_stats.red : mem_stats.yellow);
        // The process that frees memory must not wait for any.
        const NoSwitch no_switch;
        for (const auto hook : mem_pressure_hooks)
            hook(red ? MEM_RED : MEM_YELLOW);
    }
}

std::vector<std::string> mem_status_lines()
{
    const mem_counters& s = mem_stats;
    // Counts the free list alone, unlike mem_avail, which adds what the heap can still grow by.
    const size_t avail = size_t{s.free_units} * UNIT;
    return {
        txt_printf("heap size %u, avail %zu (%zu%%), morecores %u, coreleft %zu", s.heap_size, avail,
                   s.heap_size ? avail * 100 / s.heap_size : 0, s.morecores, coreleft()),
        txt_printf("allocs %u, frees %u (diff %u), alloc fails %u, invalid frees %u, overused %u", s.allocs, s.frees,
                   s.allocs - s.frees, s.alloc_fails, s.invalid_frees, s.overused),
        txt_printf("garbage collections yellow %u, red %u", s.yellow, s.red),
        txt_printf("interrupts-off calls to malloc %u, free %u", s.interrupt_allocs, s.interrupt_frees),
    };
}

std::vector<mem_extent> mem_free_list()
{
    std::vector<mem_extent> blocks;
    for (u32 place = mem_anchor; place != NO_BLOCK; place = header_of(place).next)
        blocks.push_back({pc_ptr_to_long(block_at(place)), size_t{header_of(place).size} * UNIT});
    return blocks;
}

}  // namespace zav
