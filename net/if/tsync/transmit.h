// The transmitter of a synchronous channel: its queue, carrier sense and p-persistence, keying, and the frame itself.
// Once keyed up it sends everything that is queued.
#pragma once

#include "net/if/tsync/dcb.h"

namespace zav {

// The interface's raw function.
bool tsync_raw(iface& out, Packet frame);

// The state machine, which is also the handler of the transmit interrupt.
void tsync_tx_step(tsync_dcb& dcb);
// The SCC has run out of bytes, and is closing the frame.
void tsync_tx_ended(tsync_dcb& dcb);
// Gives up the frame in progress, if there is one.
void tsync_tx_cts_lost(tsync_dcb& dcb);
// Has a channel that defers try again.
void tsync_tx_kick(tsync_dcb& dcb);

[[noreturn]] void tsync_kick_process(tsync_dcb& dcb);
[[noreturn]] void tsync_free_process(tsync_dcb& dcb);

}  // namespace zav
