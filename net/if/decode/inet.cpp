#include "kernel/text.h"
#include "net/if/decode/decoders.h"
#include "net/inet/address.h"
#include "net/inet/icmp_header.h"
#include "net/rip/message.h"
#include "net/transport/tcp/header.h"
#include "net/transport/udp/header.h"

namespace zav {

namespace {

constexpr u16 RWHO_PORT = 513;
constexpr size_t NAMED_REDIRECT_CODES = 3;

void print_flags(decoding& frame, std::initializer_list<std::pair<bool, const char*>> flags)
{
    for (const auto& [set, name] : flags) {
        if (set)
            frame.print(" %s", name);
    }
}

void print_checksum(decoding& frame, u16 sum)
{
    if (frame.check && sum != 0)
        frame.print(" CHECKSUM ERROR (%u)", sum);
}

u16 transport_checksum(const decoding& frame, u8 protocol)
{
    const ip_pseudo pseudo{frame.source, frame.dest, protocol, static_cast<u16>(buf_packet_len(frame.rest))};
    return ip_checksum_chain(pseudo, frame.rest);
}

void print_ip_header(decoding& frame, const ip_hdr& ip)
{
    frame.print(" len %u %s->%s ihl %zu ttl %u", ip.length, addr_to_text(ip.source).c_str(),
                addr_to_text(ip.dest).c_str(), ip_hdr_size(ip), ip.ttl);
    if (ip.tos != 0)
        frame.print(" tos %u", ip.tos);
    if (ip.offset != 0 || ip.mf)
        frame.print(" id %u offs %u", ip.id, ip.offset);
    print_flags(frame, {{ip.congest, "CE"}, {ip.df, "DF"}, {ip.mf, "MF"}});
}

trace_decoder print_protocol(decoding& frame, u8 number)
{
    static constexpr struct {
        u8 number;
        const char* name;
        trace_decoder next;
    } protocols[] = {
        {IP_PROTO_ICMP, "ICMP", {trace_icmp}}, {IP_PROTO_TCP, "TCP", {trace_tcp}}, {IP_PROTO_UDP, "UDP", {trace_udp}},
        {IP_PROTO_AX25, "AX25", {trace_ax25}}, {IP_PROTO_IP, "IP", {trace_ip}},
    };
    for (const auto& protocol : protocols) {
        if (protocol.number == number) {
            frame.print(" prot %s\n", protocol.name);
            return protocol.next;
        }
    }
    frame.print(" prot %u\n", number);
    return {};
}

// True if the message is an error, which returns the start of the offending datagram.
bool print_icmp_details(decoding& frame, const icmp_msg_hdr& icmp)
{
    switch (icmp.type) {
    case ICMP_UNREACHABLE:
        frame.print(" code %s", txt_code_name(icmp_unreach_codes, icmp.code).c_str());
        return true;
    case ICMP_QUENCH:
        return true;
    case ICMP_REDIRECT:
        frame.print(" code %s new gateway %s",
                    txt_code_name(std::span(icmp_redirect_codes).first(NAMED_REDIRECT_CODES), icmp.code).c_str(),
                    addr_to_text(icmp.gateway).c_str());
        return true;
    case ICMP_TIME_EXCEEDED:
        frame.print(" code %s", txt_code_name(icmp_exceed_codes, icmp.code).c_str());
        return true;
    case ICMP_PARAM_PROBLEM:
        frame.print(" pointer %u", icmp.pointer);
        return true;
    default:
        if (icmp_is_query(icmp.type))
            frame.print(" id %u seq %u", icmp.id, icmp.seq);
        return false;
    }
}

}  // namespace

trace_decoder trace_ip(decoding& frame)
{
    frame.print("IP:");
    const size_t header_size = ip_hdr_claimed_size(frame.rest);
    if (header_size < IP_HDR_SIZE) {
        frame.print(" bad header\n");
        return {};
    }
    const u16 sum = ip_checksum_chain(frame.rest, header_size);
    const std::optional<ip_hdr> ip = ip_hdr_decode(frame.rest);
    if (!ip)
        return {};
    if (ip->length >= header_size)
        buf_trim(frame.rest, ip->length - header_size);
    print_ip_header(frame, *ip);
    print_checksum(frame, sum);
    if (ip->offset != 0) {
        frame.print("\n");
        return {};
    }
    frame.check = frame.check && !ip->mf;
    frame.source = ip->source;
    frame.dest = ip->dest;
    return print_protocol(frame, ip->protocol);
}

trace_decoder trace_icmp(decoding& frame)
{
    // Summed only when it will be shown: errors about errors would sum the same bytes again and again.
    const u16 sum = frame.check ? ip_checksum_chain(frame.rest) : 0;
    const std::optional<icmp_msg_hdr> icmp = icmp_hdr_decode(frame.rest);
    if (!icmp)
        return {};
    frame.print("ICMP: type %s", txt_code_name(icmp_type_names, icmp->type).c_str());
    const bool is_error = print_icmp_details(frame, *icmp);
    print_checksum(frame, sum);
    frame.print("\n");
    if (!is_error)
        return {};
    frame.print("Returned ");
    frame.check = false;
    return {trace_ip};
}

trace_decoder trace_udp(decoding& frame)
{
    frame.print("UDP:");
    const u16 sum = transport_checksum(frame, IP_PROTO_UDP);
    const std::optional<udp_hdr> udp = udp_header_get(frame.rest);
    if (!udp)
        return {};
    frame.print(" len %u %u->%u", udp->length, udp->source_port, udp->dest_port);
    if (udp->length > UDP_HDR_SIZE)
        frame.print(" Data %zu", udp->length - UDP_HDR_SIZE);
    if (udp->checksum != 0)
        print_checksum(frame, sum);
    frame.print("\n");
    if (udp->dest_port == RIP_PORT)
        return {trace_rip};
    return {udp->dest_port == RWHO_PORT ? trace_rwho : nullptr};
}

trace_decoder trace_tcp(decoding& frame)
{
    const u16 sum = transport_checksum(frame, IP_PROTO_TCP);
    const std::optional<tcp_hdr> tcp = tcp_header_get(frame.rest);
    if (!tcp)
        return {};
    const auto& flags = tcp->flags;
    frame.print("TCP: %u->%u Seq x%x", tcp->source_port, tcp->dest_port, tcp->seq);
    if (flags.ack)
        frame.print(" Ack x%x", tcp->ack);
    print_flags(frame, {{flags.congest, "CE"},
                        {flags.urg, "URG"},
                        {flags.ack, "ACK"},
                        {flags.psh, "PSH"},
                        {flags.rst, "RST"},
                        {flags.syn, "SYN"},
                        {flags.fin, "FIN"}});
    frame.print(" Wnd %u", tcp->window);
    if (flags.urg)
        frame.print(" UP x%x", tcp->urgent);
    if (tcp->mss != 0)
        frame.print(" MSS %u", tcp->mss);
    if (const size_t data = buf_packet_len(frame.rest))
        frame.print(" Data %zu", data);
    print_checksum(frame, sum);
    frame.print("\n");
    return {};
}

trace_decoder trace_rip(decoding& frame)
{
    constexpr size_t entries_in_a_line = 3;
    frame.print("RIP: ");
    const std::optional<rip_hdr> rip = rip_hdr_read(frame.rest);
    if (!rip)
        return {};
    if (rip->command == RIP_REQUEST || rip->command == RIP_RESPONSE)
        frame.print("%s", rip->command == RIP_REQUEST ? "REQUEST" : "RESPONSE");
    else
        frame.print(" cmd %u", rip->command);
    frame.print(" vers %u entries %zu:\n", rip->version, buf_packet_len(frame.rest) / RIP_ENTRY_SIZE);
    for (size_t shown = 0; buf_packet_len(frame.rest) >= RIP_ENTRY_SIZE;) {
        const rip_entry entry = *rip_entry_read(frame.rest);
        if (entry.family == RIP_FAMILY_IP)
            frame.print("%-16s%-3u %s", addr_to_text(entry.address).c_str(), entry.metric,
                        ++shown % entries_in_a_line == 0 ? "\n" : "");
    }
    return {};
}

}  // namespace zav
