// A serial port as a network interface: a line to a KISS TNC that carries AX.25 frames, or a raw line.
// A raw line sends bytes as they are, and what it receives is left for whoever borrows it.
#pragma once

#include "net/if/asy/framing.h"
#include "net/if/asy/port.h"

namespace zav {

constexpr unsigned KISS_PORTS = 16;

struct asy_ax25_dev {
    std::array<iface*, KISS_PORTS> ports{};
    asy_decoder decoder;

    // The line's own interface; null while the slot is free.
    iface* master() const { return ports[0]; }
};

// The line of an interface that is one of its KISS ports, port 0 included. Null for any other interface, and for a
// port whose line has been detached.
asy_ax25_dev* asy_ax25_dev_of(const iface& ifp);

enum class asy_mode { ax25, raw };

// Makes a new interface the owner of the free port that its `device` names. False if memory is short; the interface
// is then to be detached.
bool asy_line_setup(iface& ifp, asy_mode mode, asy_settings settings, HeapBytes ring);

// Traces, counts, frames and queues a frame that begins with its KISS type byte.
bool asy_frame_send(iface& master, Packet frame);

}  // namespace zav
