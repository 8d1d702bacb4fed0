#include "net/if/input.h"

#include "kernel/bytes.h"
#include "net/if/trace.h"

namespace zav {

namespace {

// The prefix: the interface's serial number, then the link type.
constexpr u32 NO_INTERFACE = 0;
constexpr size_t TYPE_AT = 4;

PacketQueue input_queue;

void dispatch(Packet frame)
{
    std::array<u8, NETIN_PREFIX> prefix{};
    buf_pull(frame, prefix);
    const u32 serial = pc_get_be32(prefix);
    const auto type = static_cast<link_type>(pc_get_be16(prefix, TYPE_AT));

    iface* from = nullptr;
    if (serial != NO_INTERFACE) {
        from = if_list.find_if([serial](const iface& ifp) { return ifp.serial == serial; });
        if (!from)
            return;  // detached while the frame was queued
        ++from->frames_received;
        from->last_received = pc_clock_secs();
        trace_dump(from, TRACE_RECEIVED, type, frame);
    }
    for (const link_input& row : link_inputs) {
        if (row.type == type)
            return row.handle(from, std::move(frame));
    }
}

}  // namespace

void netin_post(iface* from, link_type type, Packet frame)
{
    const u32 serial = from ? from->serial : NO_INTERFACE;
    const MutableBytes prefix = buf_prepend(frame, NETIN_PREFIX);
    pc_put_be32(prefix, 0, serial);
    pc_put_be16(prefix, TYPE_AT, static_cast<u16>(type));
    buf_queue_add(input_queue, std::move(frame));
}

void netin_enqueue(iface* from, link_type type, Packet frame)
{
    netin_post(from, type, std::move(frame));
    proc_yield();
}

void network_process()
{
    proc_current->never_blocks = true;
    for (;;) {
        buf_pool_refill();
        while (input_queue.empty())
            proc_wait(&input_queue);
        try {
            dispatch(buf_queue_take(input_queue));
        } catch (const out_of_memory&) {
            // The frame is lost, as it might have been on the way here.
        }
        // The others get their turn between two frames; with none left, the wait gives it to them.
        if (!input_queue.empty())
            proc_yield();
    }
}

}  // namespace zav
