// The station's own heap: first fit in the machine's arena, with a form that fails and a form that waits.
// Whatever a peer can make grow lives here, so that memory pressure is real and the host is safe.
#pragma once

#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/types.h"

namespace zav {

constexpr size_t MEM_LARGEST = 65512;

struct mem_counters {
    u32 heap_size = 0;
    u32 free_units = 0;
    u32 morecores = 0;
    u32 allocs = 0;
    u32 frees = 0;
    u32 alloc_fails = 0;
    u32 invalid_frees = 0;
    u32 overused = 0;
    u32 yellow = 0;
    u32 red = 0;
    u32 interrupt_allocs = 0;
    u32 interrupt_frees = 0;
    std::array<u32, 16> sizes{};  // requests, by their highest set bit
};

extern mem_counters mem_stats;
extern i32 mem_threshold;
extern bool mem_efficient;
extern bool mem_debug;
extern u16 mem_minheap;

// Null for no bytes, for more than MEM_LARGEST, and when memory is short. Blocks are aligned to eight bytes.
void* malloc(size_t size);
void free(void* block);

// Waits until the memory can be had. A process that must not wait (see proc_may_block) is served from a small
// reserve instead. That is meant for headers and other short-lived needs: anything that a peer could make the
// network process keep is taken with the failing form.
void* mem_alloc_wait(size_t size);

// Thrown by the waiting form when even the reserve is spent. The network and timer processes drop their work.
struct out_of_memory {};

size_t mem_avail();
// True while free memory is below mem_threshold + `margin`: the test by which servers refuse new clients.
bool mem_short(size_t margin = 0);

// True while an eighth of all memory is free above the threshold. A queue that a peer fills stops growing when it
// is not, early enough that frames can still be received and clients served.
inline bool mem_plenty()
{
    return !mem_short(pc_memory_size() / 8);
}

struct HeapDelete {
    template <class T>
    void operator()(T* record) const
    {
        record->~T();
        free(record);
    }
};

template <class T>
using HeapPtr = std::unique_ptr<T, HeapDelete>;

namespace detail {
template <class T, class... Args>
HeapPtr<T> construct_in(void* block, Args&&... args)
{
    static_assert(alignof(T) <= 8);
    static_assert(sizeof(T) <= MEM_LARGEST);
    return HeapPtr<T>(block ? new (block) T(std::forward<Args>(args)...) : nullptr);
}
}  // namespace detail

// Null when memory is short.
template <class T, class... Args>
HeapPtr<T> mem_new(Args&&... args)
{
    return detail::construct_in<T>(malloc(sizeof(T)), std::forward<Args>(args)...);
}

template <class T, class... Args>
HeapPtr<T> mem_new_wait(Args&&... args)
{
    return detail::construct_in<T>(mem_alloc_wait(sizeof(T)), std::forward<Args>(args)...);
}

// A run of bytes in the heap, not cleared: a ring, a saved screen, a name that a peer chose.
class HeapBytes {
public:
    HeapBytes() = default;
    static HeapBytes make(size_t size) { return {malloc(size), size}; }  // empty when memory is short
    static HeapBytes make_wait(size_t size) { return {mem_alloc_wait(size), size}; }
    static HeapBytes copy_wait(std::string_view text);

    explicit operator bool() const { return block_ != nullptr; }
    MutableBytes bytes() const { return {block_.get(), block_ ? size_ : 0}; }
    std::string_view text() const { return as_text(bytes()); }

private:
    HeapBytes(void* block, size_t size) : block_(static_cast<u8*>(block)), size_(size) {}

    HeapPtr<u8> block_;
    size_t size_ = 0;
};

enum mem_pressure { MEM_YELLOW, MEM_RED };

// Called in order, once a second while memory is short. Filled by station/.
extern const std::span<void (*const)(mem_pressure)> mem_pressure_hooks;

// The process that watches free memory.
[[noreturn]] void gcollect();

// The heap's statistics as the operator reads them, without line ends.
std::vector<std::string> mem_status_lines();

struct mem_extent {
    u32 address;
    size_t size;
};
std::vector<mem_extent> mem_free_list();

}  // namespace zav
