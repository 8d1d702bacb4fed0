// KISS: the type byte in front of each frame that names one of a TNC's sixteen radio ports, and the TNC's commands.
// Port 0 is the serial line's own interface; each other port in use is an interface of its own.
#pragma once

#include "net/if/iface.h"

namespace zav {

// Makes a new interface the given port, which is free, of an AX.25 serial line.
void kiss_port_setup(iface& ifp, const iface& master, unsigned port);

// The raw and ioctl slots of a KISS port.
bool kiss_frame_out(iface& out, Packet frame);
if_param_answer kiss_param(iface& ifp, if_param parameter, std::optional<i32> value);

// For link_inputs. A KISS interface that is no serial line, such as a packet driver's, has port 0 only.
void kiss_frame_in(iface* from, Packet frame);

}  // namespace zav
