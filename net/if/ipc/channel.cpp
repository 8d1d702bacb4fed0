/*
 * Moves frames between the station and the switch card through one lane of shared memory in each
 * direction per channel. ipc_channel_new builds a channel without showing it to the interrupt
 * handler, and ipc_channel_start installs it and rings the peer. After that ipc_raw queues
 * outgoing frames, while ipc_poll, the interrupt handler, empties the incoming lanes and refills
 * the outgoing ones. Work on memory is left to two processes per channel: one keeps the receive
 * pool filled and the other frees frames that were sent. Both channels share the card's settings,
 * window and interrupt.
 */
#include "net/if/ipc/channel.h"

#include "net/if/input.h"
#include "net/if/trace.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

namespace zav {

std::array<HeapPtr<DCB>, 2> ipc_channels;

namespace {

constexpr size_t PROCESS_STACK = 150;
constexpr if_param PARAM_RECEIVE_BUFFERS{50};
constexpr if_param PARAM_QUEUE_LIMIT{51};

ipc_card card;
MutableBytes window;
irq_handler saved_vector = nullptr;

void raise(ipc_line line)
{
    pc_port_out(card.control_port, static_cast<u8>(line) | IPC_LINE_HIGH);
}

void pulse(ipc_line line)
{
    // Written first without the high bit and then with it, so the line goes low and is left high.
    pc_port_out(card.control_port, static_cast<u8>(line));
    raise(line);
}

void ring(const DCB& channel)
{
    pulse(channel.peer == ipc_processor::mc ? ipc_line::ring_mc : ipc_line::ring_dc);
}

void acknowledge()
{
    pulse(ipc_line::acknowledge_mc);
    pulse(ipc_line::acknowledge_dc);
}

// A frame that is too long is passed over, but its slot is not: the peer would wait at it for good.
bool transmit_fill(DCB& channel)
{
    bool written = false;
    while (!channel.waiting.empty() && !channel.out.full()) {
        Packet frame = buf_queue_take(channel.waiting);
        if (buf_packet_len(frame) <= IPC_FRAME_MOST) {
            channel.out.mark_written(buf_peek(frame, channel.out.data()));
            written = true;
        }
        ++channel.TxPacks;
        // Frames end up here whether they were copied or passed over, and the channel's freetx
        // process frees them. This function also runs in the interrupt handler, so it does not
        // free them itself.
        buf_queue_add(channel.sent, std::move(frame));
    }
    return written;
}

void receive_frame(DCB& channel)
{
    ++channel.RxPacks;
    const size_t length = channel.in.length();
    // The length comes from memory that the peer writes, so it is checked before anything is
    // copied. On every early return the caller still marks the slot as read.
    if (length == 0 || length > IPC_FRAME_MOST)
        return;
    Packet frame = if_pool_take(channel.pool);
    // Signalled before the test, so that an empty pool also wakes the process that fills it.
    proc_signal(&channel.pool);
    if (!frame) {
        ++channel.RxNoBufs;
        return;
    }
    buf_trim(frame, length);
    std::ranges::copy(channel.in.data().first(length), frame.front().begin());
    netin_post(channel.ifp, channel.ifp->type, std::move(frame));
}

bool receive_poll(DCB& channel)
{
    // When the peer has started afresh, both lanes go back to their beginning before any slot is
    // looked at.
    if (channel.in.restarted()) {
        ipc_alive_flag(window, ipc_processor::pc) = 1;
        channel.in.clear();
        channel.out.rewind();
    }
    // Noted before the loop, which leaves the lane empty. The caller rings the peer on true, since
    // slots have become free.
    const bool any = channel.in.full();
    for (; channel.in.full(); channel.in.mark_read())
        receive_frame(channel);
    return any;
}

void ipc_poll()
{
    pc_eoi();
    // Acknowledged before the lanes are read, so that a ring during the work below can raise
    // another interrupt.
    acknowledge();
    for (const HeapPtr<DCB>& channel : ipc_channels) {
        if (!channel)
            continue;
        // Receiving comes first because a restart rewinds the outgoing lane. Its result is kept in
        // a variable and tested last, so that transmit_fill runs whatever was received.
        const bool received = receive_poll(*channel);
        if (transmit_fill(*channel) || received) {
            ring(*channel);
            ++channel->IntCnt;
        }
    }
}

bool ipc_raw(iface& out, Packet frame)
{
    DCB& channel = *ipc_channels[out.device];
    trace_dump(&out, TRACE_SENT, out.type, frame);
    // A frame for a peer that is not alive has been traced by now, but is neither counted nor
    // queued.
    if (!ipc_alive_flag(window, channel.peer))
        return false;
    if_count_sent(out);
    buf_queue_add(channel.waiting, std::move(frame));
    // If no slot could be filled and the queue has reached its limit, one frame is dropped. With a
    // limit of 32, the frame that makes it 32 leaves 31 waiting.
    if (!transmit_fill(channel) && buf_queue_len(channel.waiting) >= channel.queue_limit &&
        buf_queue_take(channel.waiting))
        ++channel.TxFlush;
    ring(channel);
    return true;
}

if_param_answer ipc_ioctl(iface& ifp, if_param parameter, std::optional<i32> value)
{
    if (parameter != PARAM_RECEIVE_BUFFERS && parameter != PARAM_QUEUE_LIMIT)
        return std::nullopt;
    DCB& channel = *ipc_channels[ifp.device];
    u16& setting = parameter == PARAM_QUEUE_LIMIT ? channel.queue_limit : channel.pool.target;
    // Without a value the setting is written back unchanged, so asking and setting share one path.
    // The signal that follows lets the pool's process act on a new target.
    setting = static_cast<u16>(value.value_or(setting));
    proc_signal(&channel.pool);
    return setting;
}

void ipc_stop(iface& ifp)
{
    // Ends the channel and the processes it owns. The card itself is given up only when the other
    // channel is gone too.
    ipc_channels[ifp.device].reset();
    if (ipc_card_in_use())
        return;
    ipc_alive_flag(window, ipc_processor::pc) = 0;
    pc_irq_disable(card.irq);
    pc_irq_set_vector(card.irq, saved_vector);
}

void take_card()
{
    ipc_alive_flag(window, ipc_processor::pc) = 1;
    saved_vector = pc_irq_get_vector(card.irq);
    // The handler is in place before the interrupt is enabled, and acknowledging comes last to
    // clear what the card raised earlier.
    pc_irq_set_vector(card.irq, ipc_poll);
    pc_irq_enable(card.irq);
    acknowledge();
}

[[noreturn]] void free_sent(PacketQueue& sent)
{
    for (;;) {
        buf_queue_free(sent);
        proc_wait(&sent);
    }
}

}  // namespace

bool ipc_card_in_use()
{
    return ipc_channels[0] || ipc_channels[1];
}

HeapPtr<DCB> ipc_channel_new(ipc_processor peer, const ipc_card& wanted)
{
    // While a channel is in use, the card's settings stay as they are and `wanted` is ignored.
    if (!ipc_card_in_use()) {
        card = wanted;
        window = pc_adapter_memory(card.window_base);
    }
    HeapPtr<DCB> channel = mem_new<DCB>(peer, window);
    if (!channel)
        return nullptr;
    DCB& c = *channel;
    // The processes hold a reference to the block itself, which stays where it is on the heap when
    // the pointer to it is moved.
    c.rxavget.reset(proc_create("ipc rxavget", PROCESS_STACK, [&c] { if_pool_keep(c.pool); }));
    c.freetx.reset(proc_create("ipc freetx", PROCESS_STACK, [&c] { free_sent(c.sent); }));
    // If either process is missing, the channel is destroyed on return, together with the one that
    // was made.
    return c.rxavget && c.freetx ? std::move(channel) : nullptr;
}

void ipc_channel_start(HeapPtr<DCB> fresh, iface& ifp)
{
    raise(ipc_line::enable);
    // Has to be asked before the channel is stored below; afterwards the answer would be yes and
    // the card would never be taken.
    if (!ipc_card_in_use())
        take_card();
    ifp.device = static_cast<unsigned>(fresh->peer);
    ifp.raw = ipc_raw;
    ifp.ioctl = ipc_ioctl;
    ifp.stop = ipc_stop;

    DCB& channel = *(ipc_channels[ifp.device] = std::move(fresh));
    channel.ifp = &ifp;
    // The pool is filled before the peer is rung, so that its first frames find buffers.
    if_pool_fill(channel.pool);
    channel.in.clear();
    channel.out.announce_restart();
    ring(channel);
}

bool ipc_send(iface& out, Packet datagram, u32 /*gateway*/, u8 /*tos*/)
{
    return out.output(out, {}, out.hwaddr, 0, std::move(datagram));
}

bool ipc_output(iface& out, Bytes /*dest*/, Bytes /*source*/, u16 /*type*/, Packet data)
{
    // The addresses and the type are ignored, as the frame has no link header. An interface
    // without a raw function gives false.
    return out.raw && out.raw(out, std::move(data));
}

}  // namespace zav
