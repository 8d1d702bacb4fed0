// Interfaces on resident packet drivers. The driver's class decides what the link is: Ethernet, bare IP or AX.25.
// There is no process: frames arrive in pool buffers at interrupt time, and leave from whoever sends them.
#pragma once

#include "net/if/iface.h"

namespace zav {

bool pktdrv_slot_is_free();
// The interface that has the driver at `interrupt` already; null if none has.
const iface* pktdrv_holder(u16 interrupt);
bool pktdrv_class_supported(u16 driver_class);

// Gives a new interface a free slot and the driver at `interrupt`, whose class is a supported one.
void pktdrv_start(iface& ifp, u16 interrupt);

}  // namespace zav
