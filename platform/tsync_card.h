// The SEMBROTIX synchronous card: an SCC, an 8254 timer, its own registers, and the "tsync" line of machine.cfg.
// Each channel of the SCC is joined to a wire through a modem.
#pragma once

#include "platform/types.h"

namespace zav {

class MachineLine;

// tsync BASE IRQ CHANNEL wire OWN PEER. The two channels of a card have a line each.
void pc_tsync_plug(MachineLine& line);

enum class line_fault { none, bad_crc, abort, overrun };

// A wire is flawless. Through its modem a test makes the channel meet what a radio would bring.
struct sync_modem {
    bool clear_to_send = true;
    bool interference = false;                 // carrier, without a frame
    line_fault next_fault = line_fault::none;  // befalls the next frame to arrive
};

sync_modem& pc_tsync_modem(u16 base, unsigned channel);

// Channel 0 is the SCC's channel A.
constexpr unsigned TSYNC_CHANNELS = 2;
constexpr u32 TSYNC_CLOCK_HZ = 6'144'000;

// Offsets from the base port.
enum tsync_register : u16 {
    TSYNC_SCC_B_CONTROL = 0,
    TSYNC_SCC_B_DATA = 1,
    TSYNC_SCC_A_CONTROL = 2,
    TSYNC_SCC_A_DATA = 3,
    TSYNC_PRESCALER = 4,  // counter 0, which clocks the other two
    TSYNC_TIMER_0 = 5,
    TSYNC_TIMER_1 = 6,
    TSYNC_TIMER_MODE = 7,
    // Read.
    TSYNC_STATUS = 8,
    TSYNC_ACKNOWLEDGE_0 = 9,
    TSYNC_ACKNOWLEDGE_1 = 10,
    // Written.
    TSYNC_STEERING = 8,
    TSYNC_CONTROL = 9,
    TSYNC_DMA_RESET = 10,
};

// Where a bit exists for each channel, that of channel 1 is the next higher.

// A bit is low while its interrupt is pending. The other bits are always low.
constexpr u8 TSYNC_STATUS_SCC = 0x01;
constexpr u8 TSYNC_STATUS_TIMER = 0x02;
constexpr u8 TSYNC_STATUS_QUIET = 0x07;

constexpr u8 TSYNC_CONTROL_CHANNEL_ON = 0x01;
constexpr u8 TSYNC_CONTROL_EXTERNAL_CLOCK = 0x04;
constexpr u8 TSYNC_CONTROL_DPLL_START = 0x10;
constexpr u8 TSYNC_CONTROL_INTERRUPT = 0x80;

// Says which DMA channels serve the SCC channel that was written to last.
constexpr u8 TSYNC_STEER_BOTH_WAYS = 0x01;
constexpr u8 TSYNC_STEER_RECEIVE = 0x02;
constexpr u8 TSYNC_STEER_3_FIRST = 0x04;  // the first DMA channel receives, or works one way at a time
constexpr u8 TSYNC_STEER_USE_1 = 0x08;
constexpr u8 TSYNC_STEER_USE_3 = 0x10;

// A mode stops its counter, which starts when it has been given a count: low byte, then high byte.
constexpr unsigned TSYNC_TIMER_SELECT_SHIFT = 6;
constexpr u8 TSYNC_TIMER_ONE_SHOT = 0x30;
constexpr u8 TSYNC_TIMER_SQUARE_WAVE = 0x36;

}  // namespace zav
