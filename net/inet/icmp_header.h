// The ICMP header (RFC 792), its codec, and the names of its types and codes.
// The name tables are for txt_code_name.
#pragma once

#include <optional>

#include "kernel/packet.h"

namespace zav {

constexpr size_t ICMP_HDR_SIZE = 8;

enum : u8 {
    ICMP_ECHO_REPLY = 0,
    ICMP_UNREACHABLE = 3,
    ICMP_QUENCH = 4,
    ICMP_REDIRECT = 5,
    ICMP_ECHO = 8,
    ICMP_TIME_EXCEEDED = 11,
    ICMP_PARAM_PROBLEM = 12,
    ICMP_TIMESTAMP = 13,
    ICMP_TIMESTAMP_REPLY = 14,
    ICMP_INFO_REPLY = 16,
};

// The codes of ICMP_UNREACHABLE.
enum : u8 {
    ICMP_UNREACH_NET = 0,
    ICMP_UNREACH_HOST = 1,
    ICMP_UNREACH_PROTOCOL = 2,
    ICMP_UNREACH_PORT = 3,
    ICMP_UNREACH_FRAGMENT = 4,
    ICMP_UNREACH_SOURCE_ROUTE = 5,
    ICMP_UNREACH_PROHIBITED = 13,
};

// A code of ICMP_TIME_EXCEEDED.
constexpr u8 ICMP_EXCEEDED_TTL = 0;

// Of the fields after `code`, only those that the type uses mean anything.
struct icmp_msg_hdr {
    u8 type = 0;
    u8 code = 0;
    u16 id = 0;  // queries
    u16 seq = 0;
    u16 mtu = 0;      // unreachable for want of fragmentation
    u32 gateway = 0;  // redirect
    u8 pointer = 0;   // parameter problem
};

// True for the requests and replies, which carry an identification and a sequence number.
constexpr bool icmp_is_query(u8 type)
{
    return type == ICMP_ECHO_REPLY || type == ICMP_ECHO || (type >= ICMP_TIMESTAMP && type <= ICMP_INFO_REPLY);
}

// Pulls the header off. Nothing if it is cut short; the checksum is not checked.
std::optional<icmp_msg_hdr> icmp_hdr_decode(Packet& message);
// Puts the header in front of the data, with the checksum of the whole message.
void icmp_hdr_encode(const icmp_msg_hdr& icmp, Packet& data);

extern const std::array<const char*, 17> icmp_type_names;
extern const std::array<const char*, 14> icmp_unreach_codes;
extern const std::array<const char*, 2> icmp_exceed_codes;
extern const std::array<const char*, 4> icmp_redirect_codes;

}  // namespace zav
