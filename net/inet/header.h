// The IPv4 header (RFC 791), its codec, and the Internet checksum over a packet (RFC 1071).
// Nothing here keeps state or counts anything, so the trace decoders use it too.
#pragma once

#include <array>
#include <optional>

#include "kernel/packet.h"

namespace zav {

constexpr u8 IP_VERSION = 4;
constexpr size_t IP_HDR_SIZE = 20;  // without options
constexpr size_t IP_OPTIONS_MAX = 40;
constexpr size_t IP_LENGTH_MAX = 65535;
constexpr size_t IP_FRAGMENT_UNIT = 8;

enum : u8 {
    IP_PROTO_ICMP = 1,
    IP_PROTO_TCP = 6,
    IP_PROTO_UDP = 17,
    IP_PROTO_AX25 = 93,
    IP_PROTO_IP = 94,
};

// The type of service: three bits of precedence, then what the sender values most.
enum : u8 {
    IP_TOS_DELAY = 0x10,
    IP_TOS_RELIABILITY = 0x04,
};

constexpr unsigned ip_tos_precedence(u8 tos)
{
    return tos >> 5;
}

struct ip_hdr {
    u32 source = 0;
    u32 dest = 0;
    u16 length = 0;  // of header and data
    u16 id = 0;
    u16 offset = 0;  // in bytes
    u16 checksum = 0;
    bool congest = false;
    bool df = false;
    bool mf = false;
    u8 version = IP_VERSION;
    u8 tos = 0;
    u8 ttl = 0;
    u8 protocol = 0;
    u8 optlen = 0;
    std::array<u8, IP_OPTIONS_MAX> options{};
};

constexpr size_t ip_hdr_size(const ip_hdr& ip)
{
    return IP_HDR_SIZE + ip.optlen;
}

// The size that the header at the front of a datagram claims for itself; 0 for an empty packet.
size_t ip_hdr_claimed_size(const Packet& datagram);

// Pulls the header off. Nothing if it is cut short or claims fewer than 20 bytes; no other field is checked.
std::optional<ip_hdr> ip_hdr_decode(Packet& datagram);
// Puts the header in front of the data, with a fresh checksum unless the record's is to be kept.
void ip_hdr_encode(const ip_hdr& ip, Packet& data, bool keep_checksum = false);

// What TCP and UDP add to their checksums.
struct ip_pseudo {
    u32 source = 0;
    u32 dest = 0;
    u8 protocol = 0;
    u16 length = 0;  // of the transport header and its data
};

// The pseudo-header of the data that came with this header.
constexpr ip_pseudo ip_pseudo_of(const ip_hdr& ip)
{
    return {ip.source, ip.dest, ip.protocol, static_cast<u16>(ip.length - ip_hdr_size(ip))};
}

// The checksum of the first `count` bytes. It is 0 for bytes that include their own correct checksum.
u16 ip_checksum_chain(const Packet& packet, size_t count = SIZE_MAX);
// The checksum of the pseudo-header and the first `pseudo.length` bytes.
u16 ip_checksum_chain(const ip_pseudo& pseudo, const Packet& packet);

}  // namespace zav
