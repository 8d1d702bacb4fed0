// What the QUORVILE switch card and its driver agree on: the shared window's layout and the control port's codes.
// Each processor writes to each other one through five slots, which the reader empties in turn.
#pragma once

#include <algorithm>

#include "platform/types.h"

namespace zav {

enum class ipc_processor : u8 { mc, dc, pc };  // main card, daughter card, and ourselves

constexpr size_t IPC_SLOTS = 5;
constexpr size_t IPC_FRAME_MOST = 512;

// The control port is a latch: the low bits of a write name a line, and this bit is the level that it takes.
// A line acts when it goes high. Those of the card's two processors are their doorbells.
constexpr u8 IPC_LINE_HIGH = 8;
enum class ipc_line : u8 { ring_mc = 2, ring_dc = 3, acknowledge_mc = 4, acknowledge_dc = 5, enable = 7 };

// One direction between two processors.
class IpcLane {
public:
    IpcLane(MutableBytes window, ipc_processor from, ipc_processor to)
    {
        const size_t block = FIRST_BLOCK + static_cast<size_t>(to) * BLOCK_SIZE;
        const size_t rank = static_cast<size_t>(from) - (from > to ? 1 : 0);  // among the reader's two writers
        marker_ = &window[block + rank];
        slots_ = window.subspan(block + WRITERS + rank * AREA_SIZE, AREA_SIZE);
    }

    // The writer starts afresh, and leaves word of it.
    void announce_restart()
    {
        *marker_ = RESTARTED;
        rewind();
    }
    bool restarted() const { return *marker_ == RESTARTED; }
    void rewind() { next_ = 0; }
    // The reader starts afresh.
    void clear()
    {
        *marker_ = 0;
        std::ranges::fill(slots_, 0);
        rewind();
    }

    // These concern the slot whose turn it is. The other side wrote its length, which may be anything.
    bool full() const { return slot()[FLAG_AT] != 0; }
    size_t length() const { return slot()[LENGTH_AT] << 8 | slot()[LENGTH_AT + 1]; }
    MutableBytes data() const { return slot().subspan(DATA_AT, IPC_FRAME_MOST); }

    void mark_written(size_t length)
    {
        slot()[LENGTH_AT] = static_cast<u8>(length >> 8);
        slot()[LENGTH_AT + 1] = static_cast<u8>(length);
        pass_on(1);
    }
    void mark_read() { pass_on(0); }

private:
    enum : size_t { FLAG_AT = 0, LENGTH_AT = 1, DATA_AT = 3, SLOT_SIZE = 516 };
    static constexpr size_t WRITERS = 2;
    static constexpr size_t AREA_SIZE = IPC_SLOTS * SLOT_SIZE;
    static constexpr size_t FIRST_BLOCK = 4;
    static constexpr size_t BLOCK_SIZE = WRITERS + WRITERS * AREA_SIZE;
    static constexpr u8 RESTARTED = 0xFF;

    MutableBytes slot() const { return slots_.subspan(next_ * SLOT_SIZE, SLOT_SIZE); }
    void pass_on(u8 flag)
    {
        slot()[FLAG_AT] = flag;
        next_ = (next_ + 1) % IPC_SLOTS;
    }

    u8* marker_;
    MutableBytes slots_;
    size_t next_ = 0;
};

// 1 while the processor runs.
inline u8& ipc_alive_flag(MutableBytes window, ipc_processor processor)
{
    return window[static_cast<size_t>(processor)];
}

// The places, as segment:offset, where the card's window can be set to appear.
constexpr bool ipc_window_base_valid(u32 base)
{
    return (base & 0x0FFF'FFFF) == 0 && base >= 0x8000'0000 && base <= 0xE000'0000 && base != 0xB000'0000;
}

}  // namespace zav
