// AX.25 over IP (RFC 1226): an interface whose frames travel to one remote host in datagrams of protocol 93.
// A frame carries its FCS there, as it would on the air.
#pragma once

#include "net/if/iface.h"
#include "net/inet/header.h"

namespace zav {

bool axip_has_room();
// There must be room, and the name must be free.
iface& axip_port_open(std::string name, u16 mtu, u32 remote);

// For ip_proto_table.
void axip_frame_in(iface* from, const ip_hdr& ip, Packet frame, bool broadcast);

}  // namespace zav
