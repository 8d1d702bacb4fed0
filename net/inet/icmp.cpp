#include "net/inet/icmp.h"

#include <algorithm>

#include "kernel/text.h"
#include "net/inet/address.h"
#include "net/inet/ip.h"
#include "platform/console.h"

namespace zav {

std::array<mib_slot, icmpOutAddrMaskReps + 1> icmp_mib = {{
    {},
    {"icmpInMsgs"},
    {"icmpInErrors"},
    {"icmpInDestUnreachs"},
    {"icmpInTimeExcds"},
    {"icmpInParmProbs"},
    {"icmpInSrcQuenchs"},
    {"icmpInRedirects"},
    {"icmpInEchos"},
    {"icmpInEchoReps"},
    {"icmpInTimestamps"},
    {"icmpInTimestampReps"},
    {"icmpInAddrMasks"},
    {"icmpInAddrMaskReps"},
    {"icmpOutMsgs"},
    {"icmpOutErrors"},
    {"icmpOutDestUnreachs"},
    {"icmpOutTimeExcds"},
    {"icmpOutParmProbs"},
    {"icmpOutSrcQuenchs"},
    {"icmpOutRedirects"},
    {"icmpOutEchos"},
    {"icmpOutEchoReps"},
    {"icmpOutTimestamps"},
    {"icmpOutTimestampReps"},
    {"icmpOutAddrMasks"},
    {"icmpOutAddrMaskReps"},
}};

bool icmp_trace = false;

namespace {

// How much of a datagram's data an error returns.
constexpr size_t QUOTE_SIZE = 8;

struct counted_type {
    u8 type;
    icmp_counter in;
    icmp_counter out;
};

constexpr counted_type counted_types[] = {
    {ICMP_ECHO, icmpInEchos, icmpOutEchos},
    {ICMP_ECHO_REPLY, icmpInEchoReps, icmpOutEchoReps},
    {ICMP_UNREACHABLE, icmpInDestUnreachs, icmpOutDestUnreachs},
    {ICMP_QUENCH, icmpInSrcQuenchs, icmpOutSrcQuenchs},
    {ICMP_REDIRECT, icmpInRedirects, icmpOutRedirects},
    {ICMP_TIME_EXCEEDED, icmpInTimeExcds, icmpOutTimeExcds},
    {ICMP_PARAM_PROBLEM, icmpInParmProbs, icmpOutParmProbs},
    {ICMP_TIMESTAMP, icmpInTimestamps, icmpOutTimestamps},
    {ICMP_TIMESTAMP_REPLY, icmpInTimestampReps, icmpOutTimestampReps},
};

void count_type(u8 type, icmp_counter counted_type::*direction)
{
    const auto row = std::ranges::find(counted_types, type, &counted_type::type);
    if (row != std::end(counted_types))
        ++icmp_mib[row->*direction].value;
}

std::string code_name(const icmp_error& error)
{
    if (error.type == ICMP_QUENCH)
        return std::to_string(error.code);
    if (error.type == ICMP_UNREACHABLE)
        return txt_code_name(icmp_unreach_codes, error.code);
    return txt_code_name(icmp_exceed_codes, error.code);
}

void error_in(u32 sender, const icmp_msg_hdr& icmp, Packet data)
{
    const std::optional<ip_hdr> quoted = ip_hdr_decode(data);
    if (!quoted)
        return;
    const icmp_error error = {sender, quoted->source, quoted->dest, icmp.type, icmp.code};
    if (icmp_trace) {
        pc_console_printf("ICMP from %s: dest %s %s %s\n", addr_to_text(sender).c_str(),
                          addr_to_text(error.dest).c_str(), icmp_type_names[error.type], code_name(error).c_str());
    }
    const auto row = std::ranges::find(icmp_upcall_table, quoted->protocol, &icmp_upcall_entry::protocol);
    if (row != icmp_upcall_table.end())
        row->notify(error, std::move(data));
}

void answer_echo(const ip_hdr& ip, icmp_msg_hdr icmp, Packet data)
{
    icmp.type = ICMP_ECHO_REPLY;
    icmp_hdr_encode(icmp, data);
    count_type(icmp.type, &counted_type::out);
    ip_originate({.source = ip.dest, .dest = ip.source, .protocol = IP_PROTO_ICMP, .tos = ip.tos}, std::move(data));
}

// Errors about errors could go back and forth for ever. An error about a broadcast, or sent to one, would come
// from or go to many hosts at once; a later fragment is reported by its first (RFC 1122 3.2.2).
bool may_report(const ip_hdr& ip, const Packet& data)
{
    if (ip.offset != 0 || ip_is_broadcast(ip.dest) || !ip_names_one_host(ip.source))
        return false;
    std::array<u8, 1> type{};
    return ip.protocol != IP_PROTO_ICMP || (buf_peek(data, type) == type.size() && icmp_is_query(type[0]));
}

}  // namespace

void icmp_packet_in(iface*, const ip_hdr& ip, Packet data, bool broadcast)
{
    ++icmp_mib[icmpInMsgs].value;
    const std::optional<icmp_msg_hdr> icmp =
        !broadcast && ip_checksum_chain(data) == 0 ? icmp_hdr_decode(data) : std::nullopt;
    if (!icmp) {
        ++icmp_mib[icmpInErrors].value;
        return;
    }

    count_type(icmp->type, &counted_type::in);
    switch (icmp->type) {
    case ICMP_ECHO:
        return answer_echo(ip, *icmp, std::move(data));
    case ICMP_ECHO_REPLY:
        return icmp_echo_reply_upcall(ip.source, *icmp, std::move(data));
    case ICMP_UNREACHABLE:
    case ICMP_QUENCH:
    case ICMP_TIME_EXCEEDED:
        return error_in(ip.source, *icmp, std::move(data));
    default:
        return;
    }
}

void icmp_report(const ip_hdr& ip, const Packet& data, const icmp_msg_hdr& error)
{
    if (!may_report(ip, data))
        return;
    Packet message = buf_alloc(std::min(QUOTE_SIZE, buf_packet_len(data)), BUF_HEADROOM + ip_hdr_size(ip));
    if (!message) {
        ++icmp_mib[icmpOutErrors].value;
        return;
    }
    buf_peek(data, message.front());
    ip_hdr_encode(ip, message);
    icmp_hdr_encode(error, message);

    count_type(error.type, &counted_type::out);
    ++icmp_mib[icmpOutMsgs].value;
    ip_originate({.dest = ip.source, .protocol = IP_PROTO_ICMP, .tos = ip.tos}, std::move(message));
}

void icmp_report_datagram(Packet datagram, const icmp_msg_hdr& error)
{
    if (const std::optional<ip_hdr> ip = ip_hdr_decode(datagram))
        icmp_report(*ip, datagram, error);
}

}  // namespace zav
