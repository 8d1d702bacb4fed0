// The device control block of one channel of the SEMBROTIX synchronous card, and its access to the SCC.
// A channel is an AX.25 interface that sends and receives HDLC frames, by programmed I/O or by DMA.
#pragma once

#include "net/if/iface.h"
#include "net/if/pool.h"
#include "platform/scc.h"
#include "platform/tsync_card.h"

namespace zav {

// What the operator chose at the attach.
struct tsync_settings {
    unsigned channel = 0;
    unsigned irq = 0;
    u16 base = 0;
    bool half_duplex = false;
    bool dma = false;
    u8 dma_receive_channel = 0;
    u8 dma_transmit_channel = 0;
    size_t receive_size = 0;
    u16 receive_buffers = 0;
    u16 speed = 0;
    bool transmit_clock_external = false;
    bool receive_clock_external = false;
    bool nrzi = false;
};

// Times are in milliseconds.
struct tsync_parameters {
    u16 tx_delay = 250;
    u8 persist = 64;
    u16 slot_time = 10;
    u16 tx_tail = 200;
};

struct tsync_counters {
    u32 queued = 0;
    u32 frames_received = 0;  // good or bad
    u32 bytes_received = 0;
    u32 frames_sent = 0;
    u32 bytes_sent = 0;
    u32 underruns = 0;
    u32 cts_lost = 0;
    u32 truncated = 0;
    u32 overruns = 0;
    u32 aborts = 0;
    u32 crc_errors = 0;
    u32 no_buffers = 0;
    u16 most_per_interrupt = 0;  // bytes given to the transmitter
};

enum class tsync_state : u8 {
    idle,
    defer,
    tx_active,
    keyed_up,
    crcing,
    tx_keyup_delay,
    tx_keydown_delay,
    tx_persist,
    tx_done,
};

// One direction's use of the DMA controller.
struct tsync_dma {
    u8 channel = 0;
    u8 steering = 0;
};

struct tsync_dcb;

// What happens when the channel's timer on the card runs out.
using drv_timer = void (*)(tsync_dcb& dcb);

struct tsync_dcb {
    tsync_settings settings;
    tsync_parameters parameters;
    tsync_counters counters;
    iface* ifp = nullptr;

    u16 control_port = 0;
    u16 data_port = 0;
    std::array<u8, SCC_REGISTERS> written{};  // the write registers cannot be read back
    u8 last_status = 0;                       // RR0 at the last status interrupt
    u8 known_status = 0;                      // the bits of RR0 that have been acted on
    tsync_dma dma_receive;
    tsync_dma dma_transmit;
    drv_timer timer = nullptr;

    tsync_state state = tsync_state::idle;  // also the event of the kick process
    PacketQueue to_send;
    Packet sending;
    Bytes unsent;      // of that frame; with DMA, all of it
    PacketQueue sent;  // waiting to be freed, which a handler cannot do

    Packet receiving;
    size_t received = 0;
    if_pool pool;

    OwnedProc getbuf_process;
    OwnedProc kick_process;
    OwnedProc free_process;
};

// Null while the channel is not attached.
extern std::array<HeapPtr<tsync_dcb>, TSYNC_CHANNELS> tsync_channels;

constexpr u8 TSYNC_RECEIVER_ON = WR3_8_BITS | WR3_AUTO_ENABLES | WR3_HUNT | WR3_RX_CRC | WR3_RX_ENABLE;

u8 scc_read(u16 control_port, scc_read_register number);
void scc_write(tsync_dcb& dcb, scc_write_register number, u8 value);

inline u8 scc_read(const tsync_dcb& dcb, scc_read_register number)
{
    return scc_read(dcb.control_port, number);
}

// Says whether a change of these bits of RR0 interrupts.
void scc_watch_status(tsync_dcb& dcb, u8 bits, bool on);
// The receive and status interrupts are always on.
void scc_enable_interrupts(tsync_dcb& dcb, bool transmit);
// The channel's coding, with `more` bits of WR10.
void scc_set_framing(tsync_dcb& dcb, u8 more = 0);

}  // namespace zav
