#include "ax25/axip.h"

#include <algorithm>

#include "ax25/frame.h"
#include "net/if/trace.h"
#include "net/inet/ip.h"
#include "net/inet/route.h"

namespace zav {

namespace {

// A slot is free while it has no interface.
struct axip_slot {
    u32 remote = 0;
    Handle<iface> ifp;
};

std::array<axip_slot, 10> slots;

using fcs_bytes = std::array<u8, 2>;

constexpr std::array<u16, 256> FCS_TABLE = [] {
    constexpr unsigned REFLECTED_POLYNOMIAL = 0x8408;
    std::array<u16, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? REFLECTED_POLYNOMIAL : 0);
        table[byte] = static_cast<u16>(crc);
    }
    return table;
}();

// CRC-16/X.25, low byte first.
fcs_bytes fcs_of(const Packet& frame)
{
    unsigned crc = 0xFFFF;
    for (Bytes piece : frame) {
        for (u8 byte : piece)
            crc = (crc >> 8) ^ FCS_TABLE[(crc ^ byte) & 0xFF];
    }
    return {static_cast<u8>(~crc), static_cast<u8>(~crc >> 8)};
}

bool strip_good_fcs(Packet& frame)
{
    fcs_bytes received;
    if (buf_packet_len(frame) < received.size())
        return false;
    const size_t length = buf_packet_len(frame) - received.size();
    buf_peek(frame, received, length);
    buf_trim(frame, length);
    return received == fcs_of(frame);
}

auto free_slot()
{
    return std::find_if(slots.begin(), slots.end(), [](const axip_slot& slot) { return !slot.ifp; });
}

// True if the way to the far end leads from tunnel to tunnel and never out, so that a frame would be wrapped for ever.
bool is_in_a_loop(const iface& tunnel)
{
    const iface* carrier = &tunnel;
    for (size_t wrappings = 0; wrappings < slots.size(); ++wrappings) {
        const u32 remote = slots[carrier->device].remote;
        const route* way = if_by_addr(remote) ? nullptr : route_find_best(remote);
        if (!way)
            return false;
        carrier = &route_outgoing(*way);
        if (std::ranges::none_of(slots, [carrier](const axip_slot& slot) { return slot.ifp == carrier; }))
            return false;
    }
    return true;
}

bool axip_frame_out(iface& out, Packet frame)
{
    if (is_in_a_loop(out))
        return false;
    trace_dump(&out, TRACE_SENT, link_type::ax25, frame);
    if_count_sent(out);
    buf_append_bytes(frame, fcs_of(frame));
    return ip_originate({.dest = slots[out.device].remote, .protocol = IP_PROTO_AX25}, std::move(frame));
}

void axip_port_free(iface& ifp)
{
    slots[ifp.device] = {};
}

}  // namespace

bool axip_has_room()
{
    return free_slot() != slots.end();
}

iface& axip_port_open(std::string name, u16 mtu, u32 remote)
{
    iface& ifp = if_attach(std::move(name), ip_host_addr, mtu);
    ax25_if_setup(ifp);
    ifp.device = static_cast<unsigned>(free_slot() - slots.begin());
    ifp.raw = axip_frame_out;
    ifp.stop = axip_port_free;
    slots.at(ifp.device) = {remote, &ifp};
    return ifp;
}

void axip_frame_in(iface*, const ip_hdr& ip, Packet frame, bool)
{
    const auto slot =
        std::find_if(slots.begin(), slots.end(), [&ip](const axip_slot& s) { return s.ifp && s.remote == ip.source; });
    if (slot != slots.end() && strip_good_fcs(frame))
        ax25_frame_in(*slot->ifp, std::move(frame));
}

}  // namespace zav
