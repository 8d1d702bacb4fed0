#include "net/if/ether.h"

#include "kernel/text.h"
#include "net/if/decode/decoders.h"
#include "net/inet/address.h"
#include "net/inet/arp_packet.h"

namespace zav {

namespace {

// In the hardware's own form if it has one that fits, else in hexadecimal.
std::string hardware_address_text(const arp_hwtype* hardware, Bytes address)
{
    if (hardware && hardware->format && address.size() == hardware->hwalen)
        return trace_printable(hardware->format(address));
    std::string text;
    for (const u8 byte : address)
        text += txt_printf("%s%02x", text.empty() ? "" : ":", byte);
    return text;
}

}  // namespace

trace_decoder trace_ether(decoding& frame)
{
    const size_t length = buf_packet_len(frame.rest);
    const std::optional<ether_hdr> header = ether_hdr_get(frame.rest);
    if (!header)
        return {};
    frame.print("Ether: len %zu %s->%s", length, ether_addr_text(header->source).c_str(),
                ether_addr_text(header->dest).c_str());
    switch (header->type) {
    case ETHER_TYPE_IP:
        frame.print(" type IP\n");
        return {trace_ip};
    case ETHER_TYPE_ARP:
        frame.print(" type ARP\n");
        return {trace_arp};
    case ETHER_TYPE_REVARP:
        frame.print(" type REVARP\n");
        return {trace_arp};
    default:
        frame.print(" type 0x%x\n", header->type);
        return {};
    }
}

bool trace_ether_forus(const iface&, const Packet& frame)
{
    ether_addr dest{};
    buf_peek(frame, dest);
    return !ether_addr_is_group(dest);
}

trace_decoder trace_arp(decoding& frame)
{
    static constexpr const char* operations[] = {nullptr, "REQUEST", "REPLY", "REVERSE REQUEST", "REVERSE REPLY"};
    frame.print("ARP: len %zu", buf_packet_len(frame.rest));
    const std::optional<arp_msg> arp = arp_packet_decode(frame.rest);
    if (!arp) {
        frame.print(" bad packet\n");
        return {};
    }
    const arp_hwtype* hardware = arp->hardware < arp_hwtypes.size() ? &arp_hwtypes[arp->hardware] : nullptr;
    frame.print(" hwtype %s", hardware ? hardware->name : std::to_string(arp->hardware).c_str());
    if (!hardware || arp->sender_hw.size() != hardware->hwalen)
        frame.print(" hwlen %zu", arp->sender_hw.size());
    const bool is_ip = hardware && hardware->iptype == arp->protocol;
    if (is_ip)
        frame.print(" prot IP");
    else
        frame.print(" prot 0x%x prlen %u", arp->protocol, arp->prolen);
    frame.print(" op %s\n", txt_code_name(operations, arp->opcode).c_str());

    const auto party = [&](const char* role, u32 address, Bytes hardware_address) {
        frame.print("%s%s hwaddr %s\n", role, is_ip ? (" IPaddr " + addr_to_text(address)).c_str() : "",
                    hardware_address_text(hardware, hardware_address).c_str());
    };
    party("sender", arp->sender_ip, arp->sender_hw);
    party("target", arp->target_ip, arp->target_hw);
    return {};
}

}  // namespace zav
