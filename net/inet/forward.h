// The forwarder, through which every datagram passes, received or our own, and the IP-in-IP tunnel.
// It checks the header and its options, delivers what is for this station, and routes the rest.
#pragma once

#include "net/if/iface.h"
#include "net/inet/header.h"

namespace zav {

// `from` is null for a datagram of our own, whose time to live is left alone. `broadcast`: the link said so.
void ip_handle_datagram(iface* from, Packet datagram, bool broadcast);

// For link_inputs: a frame that is a bare datagram.
void ip_link_input(iface* from, Packet datagram);

// The send function of the "encap" interface, and the tunnel's row of ip_proto_table.
bool ip_tunnel_send(iface& out, Packet datagram, u32 gateway, u8 tos);
void ip_tunnel_receive(iface* from, const ip_hdr& ip, Packet data, bool broadcast);

}  // namespace zav
