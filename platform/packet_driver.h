// The resident packet drivers, each at a software interrupt, with a TAP device, a TUN device or a wire behind it.
// A driver reads each frame straight into a buffer that its receiver lends it.
#pragma once

#include <optional>

#include "platform/frame_port.h"
#include "platform/machine.h"

namespace zav {

// The "packet" line of machine.cfg.
void pc_packet_plug(MachineLine& line);

enum pktdrv_error_code : u8 {
    PKTDRV_BAD_HANDLE = 1,
    PKTDRV_TYPE_IN_USE = 10,
};

// Why the last call failed.
extern u16 pktdrv_error;

constexpr u16 PKTDRV_NO_HANDLE = 0xFFFF;

// The two upcalls of each frame. Both are made with the interrupt flag off.
struct pktdrv_receiver {
    unsigned slot;
    // Room for a frame. While there is none, frames wait with the host.
    std::optional<MutableBytes> (*lend)(unsigned slot);
    // Gives the room back, with the frame's length: 0 if none came, more than the room if it did not fit.
    void (*receive)(unsigned slot, size_t length);
};

// The driver's class; nothing if there is no driver at the interrupt. The other calls need one.
std::optional<u16> pktdrv_driver_info(u16 interrupt);

// Asks for the Ethernet frames of one type, or with no type for all frames. Gives a handle or PKTDRV_NO_HANDLE.
u16 pktdrv_access_type(u16 interrupt, std::optional<u16> type, const pktdrv_receiver& receiver);
bool pktdrv_release_type(u16 interrupt, u16 handle);

void pktdrv_send_pkt(u16 interrupt, std::span<const Bytes> pieces);

// Six bytes for Ethernet; for class 15 the four of an IP address, if the driver was given one.
Bytes pktdrv_get_address(u16 interrupt);

}  // namespace zav
