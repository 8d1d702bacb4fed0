#include "net/inet/ethernet.h"

#include "net/if/ether.h"
#include "net/inet/arp.h"
#include "net/inet/forward.h"

namespace zav {

bool ether_ip_send(iface& out, Packet datagram, u32 gateway, u8)
{
    const Bytes dest =
        gateway == out.broadcast ? ether_broadcast : arp_resolve_or_queue(out, ARP_HW_ETHERNET, gateway, datagram);
    return dest.empty() || out.output(out, dest, out.hwaddr, ETHER_TYPE_IP, std::move(datagram));
}

bool ether_frame_out(iface& out, Bytes dest, Bytes source, u16 type, Packet data)
{
    ether_hdr_put({ether_addr_from(dest), ether_addr_from(source), type}, data);
    return out.raw(out, std::move(data));
}

void ether_input(iface* from, Packet frame)
{
    const std::optional<ether_hdr> header = ether_hdr_get(frame);
    if (!header || (header->dest != ether_addr_from(from->hwaddr) && header->dest != ether_broadcast))
        return;
    if (header->type == ETHER_TYPE_IP)
        ip_handle_datagram(from, std::move(frame), ether_addr_is_group(header->dest));
    else if (header->type == ETHER_TYPE_ARP || header->type == ETHER_TYPE_REVARP)
        arp_packet_in(*from, std::move(frame));
}

}  // namespace zav
