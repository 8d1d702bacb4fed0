// The receiver of a synchronous channel: frames go into pool buffers at interrupt time, and from there to the network.
// A frame with a fault is counted and dropped, and reception goes on.
#pragma once

#include "net/if/tsync/dcb.h"

namespace zav {

// `special` is set for the end of a frame and for an overrun.
void tsync_rx_isr(tsync_dcb& dcb, bool special);
// Drops what has been received of a frame.
void tsync_rx_reset(tsync_dcb& dcb);
void tsync_dma_rx_start(tsync_dcb& dcb, bool hunt);

}  // namespace zav
