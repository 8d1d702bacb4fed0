// The driver of the QUORVILE switch card: a channel to each of the card's two processors, through shared memory.
// A channel is one interface, and carries either IP datagrams or AX.25 frames.
#pragma once

#include <array>

#include "net/if/iface.h"
#include "net/if/pool.h"
#include "platform/switch_window.h"

namespace zav {

constexpr u16 IPC_MTU = 440;

// Where the card is. The first channel to be attached decides.
struct ipc_card {
    u32 window_base = 0xD000'0000;
    u16 control_port = 0x238;
    unsigned irq = 0;
};

// A channel's device control block.
struct DCB {
    DCB(ipc_processor processor, MutableBytes window)
        : peer(processor), in(window, peer, ipc_processor::pc), out(window, ipc_processor::pc, peer)
    {
    }

    ipc_processor peer;
    IpcLane in;
    IpcLane out;
    iface* ifp = nullptr;

    if_pool pool{.size = IPC_FRAME_MOST, .target = 6};
    PacketQueue waiting;  // for a free slot
    PacketQueue sent;     // until a process frees them
    u16 queue_limit = 32;

    u32 IntCnt = 0;  // interrupts that moved a frame
    u32 RxPacks = 0;
    u32 TxPacks = 0;
    u16 RxNoBufs = 0;
    u16 TxFlush = 0;  // dropped at the queue's limit

    OwnedProc rxavget;
    OwnedProc freetx;
};

// Indexed by the peer.
extern std::array<HeapPtr<DCB>, 2> ipc_channels;

bool ipc_card_in_use();
// Null when memory is short.
HeapPtr<DCB> ipc_channel_new(ipc_processor peer, const ipc_card& wanted);
// Makes the interface the channel's, and tells the peer to start afresh.
void ipc_channel_start(HeapPtr<DCB> fresh, iface& ifp);

// The "IPC" encapsulation: a datagram is a frame as it is.
bool ipc_send(iface& out, Packet datagram, u32 gateway, u8 tos);
bool ipc_output(iface& out, Bytes dest, Bytes source, u16 type, Packet data);

}  // namespace zav
