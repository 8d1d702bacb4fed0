/*
 * Holds the machine's memory as one static, page-aligned array and translates between host
 * pointers and PC addresses. The configured size only sets what pc_memory_size reports; the array
 * and the reserve at its end stay the same.
 */
#include "platform/memory.h"

#include <array>
#include <map>

#include "platform/host.h"
#include "platform/machine.h"

#if ZAV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zav {

namespace {

constexpr u32 KIB = 1024;
constexpr u32 LEAST_KIB = 64;
constexpr size_t REAL_MODE_SIZE = size_t{KIB} * KIB;

// The host gives it real pages only as the heap grows into them.
alignas(4096) std::array<u8, PC_MEMORY_MOST + PC_MEMORY_RESERVE> arena;
size_t installed = PC_MEMORY_MOST;

}  // namespace

u8* const pc_memory = arena.data();

size_t pc_memory_size()
{
    return installed;
}

void pc_memory_plug(MachineLine& line)
{
    installed = size_t{KIB} * line.decimal("size in KiB", LEAST_KIB, PC_MEMORY_MOST / KIB);
}

u32 pc_ptr_to_long(const void* pointer)
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    // A pointer below the arena wraps to a huge offset, so one comparison catches both sides.
    // Offset 0x12345 gives 1234:0005, returned as 0x12340005.
    const std::uintptr_t offset = address - reinterpret_cast<std::uintptr_t>(pc_memory);
    return static_cast<u32>(offset < REAL_MODE_SIZE ? (offset >> 4) << 16 | (offset & 0xF) : address);
}

ZAV_UNSANITIZED void pc_memory_peek(u32 physical_address, MutableBytes into)
{
    const volatile u8* from = pc_memory + physical_address;  // or the loop might become a memcpy, which is checked
    for (u8& byte : into)
        byte = *from++;
}

MutableBytes pc_adapter_memory(u32 base)
{
    // A segment is made, filled with zeros, when first asked for. Map entries do not move, so
    // spans given out earlier stay valid.
    static std::map<u32, std::array<u8, size_t{64} * KIB>> segments;
    return segments[base];
}

void pc_memory_poison([[maybe_unused]] const void* start, [[maybe_unused]] size_t size)
{
#if ZAV_ASAN
    __asan_poison_memory_region(start, size);
#endif
}

void pc_memory_unpoison([[maybe_unused]] const void* start, [[maybe_unused]] size_t size)
{
#if ZAV_ASAN
    __asan_unpoison_memory_region(start, size);
#endif
}

}  // namespace zav
