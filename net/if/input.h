// The one queue of received frames and of the station's own datagrams, and the network process that empties it.
// Every protocol's input runs in that process, one frame at a time.
#pragma once

#include "net/if/iface.h"

namespace zav {

// A queued frame says in front of itself where it came from. A buffer for one leaves this much headroom.
constexpr size_t NETIN_PREFIX = 6;

// Queues a frame and wakes the network process, without yielding. `from` is null for a datagram of our own.
// An interrupt handler may call it, with a buffer that has NETIN_PREFIX bytes of headroom.
void netin_post(iface* from, link_type type, Packet frame);
// The same for a driver's receiving process, which then yields so that the frame is handled soon.
void netin_enqueue(iface* from, link_type type, Packet frame);

struct link_input {
    link_type type;
    void (*handle)(iface* from, Packet frame);  // `from` is null only with link_type::ip
};

// Filled by station/.
extern const std::span<const link_input> link_inputs;

[[noreturn]] void network_process();

}  // namespace zav
