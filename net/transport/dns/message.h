// The messages that the resolver exchanges with name servers (RFC 1035, section 4).
// Pure functions between bytes and records; no count, length or pointer in a reply is trusted.
#pragma once

#include <optional>

#include "net/transport/dns/record.h"

namespace zav {

constexpr size_t DNS_HEADER_SIZE = 12;
constexpr u8 DNS_NO_ERROR = 0;
constexpr u8 DNS_NAME_ERROR = 3;

struct dns_msg {
    u16 id = 0;
    bool qr = false;
    u8 opcode = 0;
    bool aa = false;
    bool tc = false;
    bool rd = false;
    bool ra = false;
    u8 rcode = 0;
    u16 qdcount = 0;
    u16 ancount = 0;
    u16 nscount = 0;
    u16 arcount = 0;

    dns_records questions;
    dns_records answers;
    dns_records authority;
    dns_records additional;
};

// A standard query that asks for recursion. Nothing if the name is too long or has an empty or too long label.
std::optional<std::vector<u8>> dns_query_build(u16 id, const dns_rr& question);

// A message that is damaged gives the records in front of the damage.
dns_msg dns_msg_decode(Bytes message);

}  // namespace zav
