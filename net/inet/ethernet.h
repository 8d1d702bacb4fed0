// IP and ARP over Ethernet (RFC 894): the "Ethernet" encapsulation, and the input of such a link.
// The frame header's codec is in net/if/ether.h.
#pragma once

#include "net/if/iface.h"

namespace zav {

bool ether_ip_send(iface& out, Packet datagram, u32 gateway, u8 tos);
bool ether_frame_out(iface& out, Bytes dest, Bytes source, u16 type, Packet data);
void ether_input(iface* from, Packet frame);

}  // namespace zav
