// Address resolution: one table for every kind of hardware, and the answers to requests for our addresses.
// A published entry is answered for by proxy, and in reverse.
#pragma once

#include "kernel/timer.h"
#include "net/inet/arp_packet.h"

namespace zav {

constexpr size_t ARP_HWADDR_MAX = 7;

enum class arp_state { pending, valid };

struct arp_entry : Record {
    u32 ip = 0;
    u16 hwtype = 0;
    arp_state state = arp_state::pending;
    bool pub = false;
    std::array<u8, ARP_HWADDR_MAX> hwaddr{};
    timer lifetime;
    Packet pending;          // the datagram that waits for the reply
    Handle<iface> asked_on;  // while pending
};

inline bool arp_entry_permanent(const arp_entry& entry)
{
    return entry.lifetime.duration == 0;
}

inline Bytes arp_entry_address(const arp_entry& entry)
{
    return Bytes(entry.hwaddr).first(arp_hwtypes[entry.hwtype].hwalen);
}

struct arp_counters {
    u16 received = 0;
    u16 badtype = 0;
    u16 badlen = 0;
    u16 bogus = 0;
    u16 requests_in = 0;  // that were answered
    u16 replies = 0;
    u16 requests_out = 0;
};
extern arp_counters arp_stats;

// The neighbour's hardware address, good until the next wait. Empty if it is not known yet:
// ARP has then taken the datagram, to hold it until the reply comes or to drop it.
Bytes arp_resolve_or_queue(iface& out, u16 hwtype, u32 ip, Packet& datagram);

void arp_packet_in(iface& from, Packet packet);

// Makes or refreshes a valid entry, and sends what waited for it, which may yield. `hwaddr` has the type's length.
// Null when memory is short.
Handle<arp_entry> arp_entry_set(u32 ip, u16 hwtype, Bytes hwaddr, bool pub);
arp_entry* arp_entry_find(u16 hwtype, u32 ip);
void arp_entry_delete(arp_entry& entry);
Survivors<arp_entry> arp_all();

// For if_detach_hooks.
void arp_forget_iface(iface& ifp);

}  // namespace zav
