// UDP: endpoints that queue the datagrams for a local address and port, and sending, which needs no endpoint.
// A queue that nobody empties stops growing; what comes after that is counted as an error and dropped.
#pragma once

#include "net/inet/address.h"
#include "net/inet/ip.h"
#include "net/transport/udp/header.h"

namespace zav {

struct ucb;

// Called in the network process after each datagram. It may yield. `from` is null for some of our own datagrams.
using udp_upcall = void (*)(iface* from, ucb& endpoint);

struct ucb : ControlBlock {
    ipsock local;  // address 0: any of this host's
    udp_upcall r_upcall = nullptr;
    PacketQueue rcvq;  // each datagram with its sender in front
    Handle<Record> user;
};

// The one last found or made comes first.
extern List<ucb> udp_list;

enum udp_counter : size_t { udpInDatagrams = 1, udpNoPorts, udpInErrors, udpOutDatagrams };
extern std::array<mib_slot, udpOutDatagrams + 1> udp_mib;

// Null if an endpoint serves that address and port already. May wait for memory.
ucb* udp_ucb_open(ipsock local, udp_upcall r_upcall);
void udp_ucb_close(ucb& endpoint);
ucb* udp_ucb_find(ipsock local);

// IP chooses a local address or time to live that is left 0. Does not yield. False if the data are more than a
// datagram can hold.
bool udp_datagram_send(ipsock local, ipsock remote, Packet data, u8 ttl = 0);

struct udp_received {
    ipsock sender;
    Packet data;
};

// The oldest datagram; nothing if none is waiting.
std::optional<udp_received> udp_datagram_recv(ucb& endpoint);

// What the operator reads about an endpoint.
constexpr const char* UDP_STATUS_HEADING = "    &UCB Rcv-Q  Local socket\n";
std::string udp_status_line(const ucb& endpoint);

// For ip_proto_table and mem_pressure_hooks.
void udp_datagram_arrival(iface* from, const ip_hdr& ip, Packet data, bool broadcast);
void udp_mem_squeeze(mem_pressure level);

}  // namespace zav
