// The operator's commands for IP, routes, ICMP and ARP.
// The reply to a single ping is shown from here too, as it comes after the command has ended.
#pragma once

#include "console/parser.h"
#include "net/inet/icmp_header.h"

namespace zav {

int cmd_arp(Args args);
int cmd_icmp(Args args);
int cmd_ip(Args args);
int cmd_ping(Args args);
int cmd_route(Args args);

// For icmp_echo_reply_upcall. It runs in the network process, whose output never waits.
void icmp_echo_reply_show(u32 source, const icmp_msg_hdr& icmp, Packet data);
extern bool icmp_echo_accept;

}  // namespace zav
