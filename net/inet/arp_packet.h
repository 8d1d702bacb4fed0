// ARP and reverse ARP packets (RFC 826, RFC 903), their codec, and the table of hardware types.
// Protocol addresses are always taken to be four bytes long.
#pragma once

#include "net/if/iface.h"

namespace zav {

enum : u16 {
    ARP_HW_NETROM = 0,
    ARP_HW_ETHERNET = 1,
    ARP_HW_AX25 = 3,
    ARP_HW_ARCNET = 7,
    ARP_HW_APPLETALK = 8,
};

enum : u16 {
    ARP_REQUEST = 1,
    ARP_REPLY = 2,
    ARP_REVERSE_REQUEST = 3,
    ARP_REVERSE_REPLY = 4,
};

constexpr u8 ARP_IP_SIZE = 4;

// A type that the station does not speak has only a name.
struct arp_hwtype {
    const char* name;
    size_t hwalen = 0;
    u16 iptype = 0;  // the frame type of IP on this hardware, which is also the protocol type in ARP packets
    u16 arptype = 0;
    i64 pending_secs = 0;  // how long a request waits for its reply
    Bytes bdcst;
    std::string (*format)(Bytes address) = nullptr;  // wants `hwalen` bytes
    std::optional<link_addr> (*scan)(std::string_view text) = nullptr;
};

// Indexed by hardware type. Filled by station/.
extern const std::span<const arp_hwtype> arp_hwtypes;

struct arp_msg {
    u16 hardware = 0;
    u16 protocol = 0;
    u8 prolen = ARP_IP_SIZE;
    u16 opcode = 0;
    link_addr sender_hw;  // the two hardware addresses have the same length
    u32 sender_ip = 0;
    link_addr target_hw;
    u32 target_ip = 0;
};

// Pulls the packet's fields off. Nothing if it is cut short; no field is checked.
std::optional<arp_msg> arp_packet_decode(Packet& packet);
// False when memory is short.
Packet arp_packet_encode(const arp_msg& msg);

}  // namespace zav
