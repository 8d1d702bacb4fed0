// Bringing a channel of the synchronous card up as an interface, its device parameters, and taking it down again.
// The channel goes when its interface is detached.
#pragma once

#include "net/if/tsync/dcb.h"

namespace zav {

// What the MTU leaves of the transmit size, for the longest AX.25 header.
constexpr i32 TSYNC_HEADER_ROOM = 72;

enum class tsync_outcome { attached, no_interface, no_dcb, no_buffer, no_processes, no_card };

// The caller has made sure that the channel, its DMA channels and the name are free. A failure leaves nothing behind.
tsync_outcome tsync_open(const tsync_settings& settings, const std::string& name, u32 address, u16 mtu);

}  // namespace zav
