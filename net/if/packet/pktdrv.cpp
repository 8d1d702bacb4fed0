#include "net/if/packet/pktdrv.h"

#include <algorithm>

#include "ax25/frame.h"
#include "kernel/bytes.h"
#include "net/if/ether.h"
#include "net/if/input.h"
#include "net/if/trace.h"
#include "platform/console.h"
#include "platform/packet_driver.h"

namespace zav {

namespace {

constexpr size_t ETHER_LEAST_FRAME = 60;
constexpr u8 KISS_DATA_PORT_0 = 0x00;

struct pktdrv_slot {
    iface* ifp = nullptr;  // null: the slot is free
    link_type type{};      // the driver's class
    u16 interrupt = 0;
    std::vector<u16> handles;
    Packet filling;  // between the two upcalls of a frame
};

std::array<pktdrv_slot, 3> pktdrv_slots;

auto free_slot()
{
    return std::ranges::find(pktdrv_slots, nullptr, &pktdrv_slot::ifp);
}

// The length of a frame is not known until it has been read, so the driver gets a whole buffer.
std::optional<MutableBytes> pktdrv_lend(unsigned unit)
{
    if (buf_pool_len() == 0)
        return std::nullopt;
    Packet& filling = pktdrv_slots[unit].filling;
    filling = buf_alloc(std::max<size_t>(ibufsize, NETIN_PREFIX) - NETIN_PREFIX, NETIN_PREFIX);
    return filling.front();
}

void pktdrv_receive(unsigned unit, size_t length)
{
    pktdrv_slot& slot = pktdrv_slots[unit];
    Packet frame = std::move(slot.filling);
    if (length == 0 || !frame)
        return;
    if (length > buf_packet_len(frame)) {
        buf_alloc(length, NETIN_PREFIX);  // fails, which is how the pool comes to count the lost frame
        return;
    }
    buf_trim(frame, length);
    netin_post(slot.ifp, slot.type, std::move(frame));
}

// The driver gathers the buffers itself. Only a chain of very many is copied into one first.
bool send_to_driver(u16 interrupt, const Packet& frame)
{
    std::array<Bytes, FRAME_MOST_PIECES> pieces;
    size_t count = 0;
    for (const Bytes piece : frame) {
        if (count == pieces.size()) {
            const Packet flat = buf_copy_flat(frame);
            return flat && send_to_driver(interrupt, flat);
        }
        pieces[count++] = piece;
    }
    pktdrv_send_pkt(interrupt, std::span(pieces).first(count));
    return true;
}

// Every bare acknowledgement is a runt, so it is padded without the heap's help.
bool send_padded(u16 interrupt, const Packet& runt)
{
    std::array<u8, ETHER_LEAST_FRAME> padded{};
    buf_peek(runt, padded);
    pktdrv_send_pkt(interrupt, std::array{Bytes(padded)});
    return true;
}

bool pktdrv_raw(iface& out, Packet frame)
{
    const pktdrv_slot& slot = pktdrv_slots[out.device];
    if (slot.type == link_type::kiss) {
        const NoSwitch keep_the_interface;
        buf_prepend(frame, 1)[0] = KISS_DATA_PORT_0;
    }
    trace_dump(&out, TRACE_SENT, slot.type, frame);
    if_count_sent(out);
    const bool runt = slot.type == link_type::ethernet && buf_packet_len(frame) < ETHER_LEAST_FRAME;
    return runt ? send_padded(slot.interrupt, frame) : send_to_driver(slot.interrupt, frame);
}

bool pktdrv_ip_send(iface& out, Packet datagram, u32, u8)
{
    return out.raw(out, std::move(datagram));
}

void pktdrv_stop(iface& ifp)
{
    pktdrv_slot& slot = pktdrv_slots[ifp.device];
    if (!pktdrv_release_type(slot.interrupt, slot.handles.front()))
        pc_console_printf("%s: release_type error code %u\n", ifp.name.c_str(), pktdrv_error);
    for (const u16 handle : std::span(slot.handles).subspan(1))
        pktdrv_release_type(slot.interrupt, handle);
    slot = {};
}

void claim_frames(pktdrv_slot& slot, unsigned unit)
{
    const pktdrv_receiver receiver{unit, pktdrv_lend, pktdrv_receive};
    if (slot.type != link_type::ethernet)
        return slot.handles.push_back(pktdrv_access_type(slot.interrupt, std::nullopt, receiver));
    for (const u16 type : {ETHER_TYPE_IP, ETHER_TYPE_ARP, ETHER_TYPE_REVARP})
        slot.handles.push_back(pktdrv_access_type(slot.interrupt, type, receiver));
}

}  // namespace

bool pktdrv_slot_is_free()
{
    return free_slot() != pktdrv_slots.end();
}

const iface* pktdrv_holder(u16 interrupt)
{
    const auto slot = std::ranges::find_if(
        pktdrv_slots, [interrupt](const pktdrv_slot& one) { return one.ifp && one.interrupt == interrupt; });
    return slot == pktdrv_slots.end() ? nullptr : slot->ifp;
}

bool pktdrv_class_supported(u16 driver_class)
{
    using enum link_type;
    const auto type = static_cast<link_type>(driver_class);
    return type == ethernet || type == slip || type == ax25 || type == kiss || type == slfp;
}

void pktdrv_start(iface& ifp, u16 interrupt)
{
    ifp.device = static_cast<unsigned>(free_slot() - pktdrv_slots.begin());
    ifp.raw = pktdrv_raw;
    ifp.stop = pktdrv_stop;
    pktdrv_slot& slot = pktdrv_slots[ifp.device];
    slot.ifp = &ifp;
    slot.type = static_cast<link_type>(*pktdrv_driver_info(interrupt));
    slot.interrupt = interrupt;
    claim_frames(slot, ifp.device);

    const Bytes address = pktdrv_get_address(interrupt);
    if (slot.type == link_type::ethernet) {
        if_set_encap(ifp, "Ethernet");
        ifp.hwaddr.assign(address.begin(), address.end());
    } else if (slot.type == link_type::ax25 || slot.type == link_type::kiss) {
        ax25_if_setup(ifp);
    } else {
        ifp.send = pktdrv_ip_send;
        if (slot.type == link_type::slfp && !address.empty())
            ifp.address = pc_get_be32(address);
    }
}

}  // namespace zav
