// IP as the protocols above it see it: sending a datagram, receiving one by protocol number, and the counters.
// The station's own datagrams join the input queue, and are routed from there like anyone else's.
#pragma once

#include "net/if/iface.h"
#include "net/inet/header.h"
#include "net/inet/mib.h"

namespace zav {

// ipDefaultTTL and ipReasmTimeout (seconds) are settings.
enum ip_counter : size_t {
    ipForwarding = 1,
    ipDefaultTTL,
    ipInReceives,
    ipInHdrErrors,
    ipInAddrErrors,
    ipForwDatagrams,
    ipInUnknownProtos,
    ipInDiscards,
    ipInDelivers,
    ipOutRequests,
    ipOutDiscards,
    ipOutNoRoutes,
    ipReasmTimeout,
    ipReasmReqds,
    ipReasmOKs,
    ipReasmFails,
    ipFragOKs,
    ipFragFails,
    ipFragCreates,
};
extern std::array<mib_slot, ipFragCreates + 1> ip_mib;

// The address that a newly attached interface takes.
extern u32 ip_host_addr;

// True for an address that stands for more than one host: the limited broadcast, a multicast group, class E, and
// the broadcast address of any of our networks. Such datagrams are taken in and never passed on (RFC 2644).
bool ip_is_broadcast(u32 address);
// False for 0 and for a broadcast address: nothing may be sent back to such a source (RFC 1122 3.2.2).
bool ip_names_one_host(u32 address);

// How a datagram of our own is to be sent. IP chooses a source or time to live that is left 0.
struct ip_envelope {
    u32 source = 0;
    u32 dest = 0;
    u8 protocol = 0;
    u8 tos = 0;
    u8 ttl = 0;
};

// Only queues the datagram, and does not yield. False if the data are more than a datagram can hold.
bool ip_originate(const ip_envelope& envelope, Packet data);

struct ip_proto_entry {
    u8 protocol;
    // `data` is exactly the data of a whole datagram. `from` may be null.
    void (*input)(iface* from, const ip_hdr& ip, Packet data, bool broadcast);
};

// Filled by station/.
extern const std::span<const ip_proto_entry> ip_proto_table;

// The forwarder's way in for a datagram, or a fragment of one, that is for this station.
void ip_deliver_local(iface* from, ip_hdr& ip, Packet data, bool broadcast);

// Gets a copy of every datagram of one protocol, header included, unless its queue is full.
struct ip_raw_listener : ControlBlock {
    u8 protocol = 0;
    PacketQueue queue;
    void (*upcall)(ip_raw_listener&) = nullptr;  // after each datagram; it may yield
    Handle<Record> socket;                       // for the socket layer
};

// May wait for memory.
ip_raw_listener& ip_raw_open(u8 protocol, void (*upcall)(ip_raw_listener&));
void ip_raw_close(ip_raw_listener& listener);

// For mem_pressure_hooks.
void ip_memory_pressure(mem_pressure level);

}  // namespace zav
