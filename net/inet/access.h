// Access control: which sources may send TCP and UDP to which ports through an interface.
// An interface without entries is open. With any, the first that matches decides, and no match denies.
#pragma once

#include "net/if/iface.h"
#include "net/inet/header.h"

namespace zav {

// The datagrams that an entry is about.
struct ip_access_match {
    u32 address = 0;  // as it was given, not masked
    u16 bits = 0;
    u16 low_port = 0;  // 0: every port
    u16 high_port = 0;

    bool operator==(const ip_access_match&) const = default;
};

struct ip_access_entry : Record {
    ip_access_match match;
    bool permit = false;
};

struct ip_access_group : Record {
    iface* ifp = nullptr;
    List<ip_access_entry> entries;  // never empty
};

extern List<ip_access_group> ip_access_list;

// False when memory is short.
bool ip_access_add(iface& ifp, const ip_access_match& match, bool permit);
// False if there is no such entry.
bool ip_access_delete(iface& ifp, const ip_access_match& match);

// True if the datagram may leave through the interface.
bool ip_access_check(const iface& out, const ip_hdr& ip, const Packet& data);

// For if_detach_hooks.
void ip_access_forget_iface(iface& ifp);

}  // namespace zav
