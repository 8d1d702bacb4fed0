// IP and ARP over AX.25: a datagram travels in a UI frame, or over a link that is opened for it.
// With autoroute on, a datagram that arrives also teaches us the way back to its sender.
#pragma once

#include "ax25/frame.h"

namespace zav {

// The send slot of an AX.25 interface.
bool ax25_ip_send(iface& out, Packet datagram, u32 gateway, u8 tos);

// For ax25_pid_table.
void netin_ax25_ip(const ax25_origin& origin, Packet datagram);
void netin_ax25_arp(const ax25_origin& origin, Packet packet);

}  // namespace zav
