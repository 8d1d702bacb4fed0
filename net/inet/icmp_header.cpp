#include "net/inet/icmp_header.h"

#include "kernel/bytes.h"
#include "net/inet/header.h"

namespace zav {

const std::array<const char*, 17> icmp_type_names = {
    "Echo Reply",        nullptr,     nullptr,           "Unreachable",
    "Source Quench",     "Redirect",  nullptr,           nullptr,
    "Echo Request",      nullptr,     nullptr,           "Time Exceeded",
    "Parameter Problem", "Timestamp", "Timestamp Reply", "Information Request",
    "Information Reply",
};

const std::array<const char*, 14> icmp_unreach_codes = {
    "Network",
    "Host",
    "Protocol",
    "Port",
    "Fragmentation",
    "Source route",
    "Dest net unknown",
    "Dest host unknown",
    "Source host isolated",
    "Net prohibited",
    "Host prohibited",
    "Net TOS",
    "Host TOS",
    "Administratively Prohibited",
};

const std::array<const char*, 2> icmp_exceed_codes = {"Time-to-live", "Fragment reassembly"};

const std::array<const char*, 4> icmp_redirect_codes = {"Network", "Host", "TOS & Network", "TOS & Host"};

namespace {

constexpr size_t CHECKSUM_AT = 2;
constexpr size_t SECOND_WORD_AT = 4;

u32 second_word(const icmp_msg_hdr& icmp)
{
    if (icmp_is_query(icmp.type))
        return u32{icmp.id} << 16 | icmp.seq;
    switch (icmp.type) {
    case ICMP_UNREACHABLE:
        return icmp.code == ICMP_UNREACH_FRAGMENT ? icmp.mtu : 0;
    case ICMP_REDIRECT:
        return icmp.gateway;
    case ICMP_PARAM_PROBLEM:
        return u32{icmp.pointer} << 24;
    default:
        return 0;
    }
}

}  // namespace

std::optional<icmp_msg_hdr> icmp_hdr_decode(Packet& message)
{
    const auto wire = buf_pull_array<ICMP_HDR_SIZE>(message);
    if (!wire)
        return std::nullopt;
    const u32 word = pc_get_be32(*wire, SECOND_WORD_AT);
    return icmp_msg_hdr{
        .type = (*wire)[0],
        .code = (*wire)[1],
        .id = static_cast<u16>(word >> 16),
        .seq = static_cast<u16>(word),
        .mtu = static_cast<u16>(word),
        .gateway = word,
        .pointer = static_cast<u8>(word >> 24),
    };
}

void icmp_hdr_encode(const icmp_msg_hdr& icmp, Packet& data)
{
    const MutableBytes wire = buf_prepend(data, ICMP_HDR_SIZE);
    wire[0] = icmp.type;
    wire[1] = icmp.code;
    pc_put_be16(wire, CHECKSUM_AT, 0);
    pc_put_be32(wire, SECOND_WORD_AT, second_word(icmp));
    pc_put_be16(wire, CHECKSUM_AT, ip_checksum_chain(data));
}

}  // namespace zav
