#include "net/inet/arp.h"

#include <algorithm>

#include "kernel/bytes.h"
#include "net/if/ether.h"
#include "net/inet/icmp.h"

namespace zav {

arp_counters arp_stats;

namespace {

constexpr i64 VALID_MS = 15 * 60 * 1000;

// How many entries peers can make us keep. There are fewer pending ones, as each holds a datagram.
constexpr size_t VALID_LIMIT = 512;
constexpr size_t PENDING_LIMIT = 64;
constexpr size_t LEAN_LIMIT = 8;  // of either kind, while memory is running low

constexpr u8 AX25_END_OF_ADDRESS = 0x01;

std::array<List<arp_entry>, PC_HASH_CHAINS> arp_table;

List<arp_entry>& bucket_for(u32 ip)
{
    return arp_table[pc_hash_pair(static_cast<u16>(ip >> 16), static_cast<u16>(ip))];
}

// At the limit the entry that would expire first goes, so that a flood cannot lock real neighbours out.
void make_room(arp_state state, size_t limit)
{
    size_t count = 0;
    arp_entry* oldest = nullptr;
    for (const List<arp_entry>& bucket : arp_table) {
        for (arp_entry& entry : bucket) {
            if (entry.state != state || arp_entry_permanent(entry))
                continue;
            ++count;
            if (!oldest || entry.lifetime.expiry <= oldest->lifetime.expiry)
                oldest = &entry;
        }
    }
    if (count >= (mem_plenty() ? limit : LEAN_LIMIT))
        arp_entry_delete(*oldest);
}

arp_entry* add_entry(u32 ip, u16 hwtype)
{
    HeapPtr<arp_entry> fresh = mem_new<arp_entry>();
    if (!fresh)
        return nullptr;
    arp_entry& entry = bucket_for(ip).push_front(std::move(fresh));
    entry.ip = ip;
    entry.hwtype = hwtype;
    entry.lifetime.func = [&entry] { arp_entry_delete(entry); };
    return &entry;
}

bool speaks(const iface& ifp, const arp_hwtype& type)
{
    return type.hwalen != 0 && ifp.hwaddr.size() == type.hwalen;
}

void transmit(iface& out, const arp_msg& msg, Bytes dest, u16& counter)
{
    const arp_hwtype& type = arp_hwtypes[msg.hardware];
    if (!out.output || !speaks(out, type))
        return;
    Packet packet = arp_packet_encode(msg);
    if (!packet)
        return;
    ++counter;
    const u16 frame_type = msg.opcode == ARP_REVERSE_REPLY ? u16{ETHER_TYPE_REVARP} : type.arptype;
    out.output(out, dest, out.hwaddr, frame_type, std::move(packet));
}

void arp_request_send(iface& out, u16 hwtype, u32 ip)
{
    const arp_hwtype& type = arp_hwtypes[hwtype];
    const arp_msg request = {
        .hardware = hwtype,
        .protocol = type.iptype,
        .opcode = ARP_REQUEST,
        .sender_hw = out.hwaddr,
        .sender_ip = out.address,
        .target_hw = link_addr(type.hwalen),
        .target_ip = ip,
    };
    transmit(out, request, type.bdcst, arp_stats.requests_out);
}

// Turns a request into its reply, whose sender is the given pair of addresses.
void reply(iface& from, arp_msg msg, Bytes hwaddr, u32 ip)
{
    if (msg.opcode == ARP_REQUEST) {
        msg.opcode = ARP_REPLY;
        msg.target_hw = msg.sender_hw;
        msg.target_ip = msg.sender_ip;
    }
    msg.sender_hw.assign(hwaddr.begin(), hwaddr.end());
    msg.sender_ip = ip;
    transmit(from.forward ? *from.forward : from, msg, msg.target_hw, arp_stats.requests_in);
}

void answer_for_us(iface& from, arp_msg msg)
{
    if (msg.opcode != ARP_REQUEST) {
        ++arp_stats.replies;
        return;
    }
    if (msg.hardware == ARP_HW_AX25)
        msg.sender_hw.back() |= AX25_END_OF_ADDRESS;
    reply(from, std::move(msg), from.hwaddr, from.address);
}

void answer_by_proxy(iface& from, arp_msg msg)
{
    const arp_entry* entry = arp_entry_find(msg.hardware, msg.target_ip);
    if (entry && entry->pub)
        reply(from, std::move(msg), arp_entry_address(*entry), entry->ip);
}

void answer_in_reverse(iface& from, arp_msg msg)
{
    const auto is_asked_for = [&](const arp_entry& entry) {
        return entry.state == arp_state::valid && std::ranges::equal(arp_entry_address(entry), msg.target_hw);
    };
    const arp_entry* entry = nullptr;
    for (size_t i = 0; i < arp_table.size() && !entry; ++i)
        entry = arp_table[i].find_if(is_asked_for);
    if (!entry || !entry->pub)
        return;
    msg.opcode = ARP_REVERSE_REPLY;
    msg.target_ip = entry->ip;
    reply(from, std::move(msg), from.hwaddr, from.address);
}

// The counter of what is wrong with the packet; null if nothing is.
u16* fault_counter(const iface& from, const std::optional<arp_msg>& msg)
{
    if (!msg || msg->hardware >= arp_hwtypes.size())
        return &arp_stats.badtype;
    const arp_hwtype& type = arp_hwtypes[msg->hardware];
    if (!speaks(from, type) || msg->protocol != type.iptype || msg->sender_hw.size() != type.hwalen)
        return &arp_stats.badtype;
    if (msg->prolen != ARP_IP_SIZE)
        return &arp_stats.badlen;
    if (msg->target_ip == 0 || std::ranges::equal(msg->sender_hw, type.bdcst))
        return &arp_stats.bogus;
    // A host that asks with no address of its own is making sure that nobody has the one it asks for (RFC 5227).
    if (msg->sender_ip == 0 && (msg->opcode != ARP_REQUEST || !if_by_addr(msg->target_ip)))
        return &arp_stats.bogus;
    return nullptr;
}

// It has been routed already, and goes where it would have gone at once.
void send_waiting(iface* out, u32 next_hop, Packet datagram)
{
    std::array<u8, 2> start{};
    if (out && out->send && buf_peek(datagram, start) == start.size())
        out->send(*out, std::move(datagram), next_hop, start[1]);
}

}  // namespace

Bytes arp_resolve_or_queue(iface& out, u16 hwtype, u32 ip, Packet& datagram)
{
    if (const arp_entry* known = arp_entry_find(hwtype, ip)) {
        if (known->state == arp_state::valid)
            return arp_entry_address(*known);
        icmp_report_datagram(std::move(datagram), {ICMP_QUENCH});
        return {};
    }

    Packet waiting = std::move(datagram);
    make_room(arp_state::pending, PENDING_LIMIT);
    if (arp_entry* entry = add_entry(ip, hwtype)) {
        entry->pending = std::move(waiting);
        entry->asked_on = &out;
        timer_start(entry->lifetime, arp_hwtypes[hwtype].pending_secs * 1000);
        arp_request_send(out, hwtype, ip);
    }
    return {};
}

void arp_packet_in(iface& from, Packet packet)
{
    ++arp_stats.received;
    std::optional<arp_msg> msg = arp_packet_decode(packet);
    if (u16* counter = fault_counter(from, msg)) {
        ++*counter;
        return;
    }

    const bool for_us = if_by_addr(msg->target_ip) != nullptr;
    const Handle<iface> still_there = &from;
    const arp_entry* sender = msg->sender_ip != 0 ? arp_entry_find(msg->hardware, msg->sender_ip) : nullptr;
    if (sender ? !arp_entry_permanent(*sender) : for_us && msg->sender_ip != 0)
        arp_entry_set(msg->sender_ip, msg->hardware, msg->sender_hw, false);
    if (!still_there)
        return;

    if (for_us)
        answer_for_us(from, std::move(*msg));
    else if (msg->opcode == ARP_REQUEST)
        answer_by_proxy(from, std::move(*msg));
    else if (msg->opcode == ARP_REVERSE_REQUEST)
        answer_in_reverse(from, std::move(*msg));
}

Handle<arp_entry> arp_entry_set(u32 ip, u16 hwtype, Bytes hwaddr, bool pub)
{
    Handle<arp_entry> entry = arp_entry_find(hwtype, ip);
    if (!entry || entry->state != arp_state::valid)
        make_room(arp_state::valid, VALID_LIMIT);
    if (!entry)
        entry = add_entry(ip, hwtype);
    if (!entry)
        return nullptr;

    const Handle<iface> asked_on = std::exchange(entry->asked_on, nullptr);
    entry->state = arp_state::valid;
    entry->pub = pub;
    std::ranges::copy(hwaddr, entry->hwaddr.begin());
    timer_start(entry->lifetime, VALID_MS);
    if (entry->pending)
        send_waiting(asked_on, ip, std::move(entry->pending));
    return entry;
}

arp_entry* arp_entry_find(u16 hwtype, u32 ip)
{
    return bucket_for(ip).find_if([&](const arp_entry& entry) { return entry.ip == ip && entry.hwtype == hwtype; });
}

void arp_entry_delete(arp_entry& entry)
{
    bucket_for(entry.ip).erase(entry);
}

Survivors<arp_entry> arp_all()
{
    Survivors<arp_entry> all;
    for (const List<arp_entry>& bucket : arp_table) {
        for (arp_entry& entry : bucket)
            all.add(entry);
    }
    return all;
}

void arp_forget_iface(iface& ifp)
{
    for (List<arp_entry>& bucket : arp_table)
        bucket.erase_if([&](const arp_entry& entry) { return entry.asked_on == &ifp; });
}

}  // namespace zav
