#include "net/inet/reassembly.h"

#include "net/inet/ip.h"

namespace zav {

List<ip_reasm> ip_reasm_list;

namespace {

// Enough for the largest datagram in the fragments of a small radio MTU, and a fifth of the smallest machine.
constexpr size_t ALLOWANCE = 128 * 1024;
constexpr size_t LEAN_ALLOWANCE = 16 * 1024;  // while memory is running low
// Roughly what the heap spends on a fragment besides its data.
constexpr size_t FRAGMENT_OVERHEAD = 192;

ip_reasm* ip_reasm_find(const ip_hdr& ip)
{
    return ip_reasm_list.find_if([&](const ip_reasm& reasm) {
        return reasm.id == ip.id && reasm.source == ip.source && reasm.dest == ip.dest && reasm.protocol == ip.protocol;
    });
}

void ip_reasm_expire(ip_reasm& reasm)
{
    ++ip_mib[ipReasmFails].value;
    ip_reasm_list.erase(reasm);
}

ip_reasm* ip_reasm_new(const ip_hdr& ip)
{
    HeapPtr<ip_reasm> fresh = mem_new<ip_reasm>();
    if (!fresh)
        return nullptr;
    ip_reasm& reasm = ip_reasm_list.push_front(std::move(fresh));
    reasm.source = ip.source;
    reasm.dest = ip.dest;
    reasm.id = ip.id;
    reasm.protocol = ip.protocol;
    reasm.lifetime.func = [&reasm] { ip_reasm_expire(reasm); };
    timer_set(reasm.lifetime, i64{ip_mib[ipReasmTimeout].value} * 1000);
    return &reasm;
}

void keep_within_allowance()
{
    size_t charged = 0;
    for (const ip_reasm& reasm : ip_reasm_list)
        charged += reasm.charged;
    while (charged > (mem_plenty() ? ALLOWANCE : LEAN_ALLOWANCE)) {
        charged -= ip_reasm_list.back()->charged;
        ip_reasm_expire(*ip_reasm_list.back());
    }
}

// Once the end of the datagram is known, whatever lies beyond it was no part of it.
void set_total(ip_reasm& reasm, size_t total)
{
    reasm.total = total;
    reasm.frags.erase_if([&](const ip_frag& frag) { return frag.first >= total; });
    if (ip_frag* frag = reasm.frags.back(); frag && frag->last > total) {
        frag->last = total;
        buf_trim(frag->data, total - frag->first);
    }
}

bool contradicts_total(const ip_reasm& reasm, size_t end, bool more_follow)
{
    return reasm.total != 0 && (more_follow ? end > reasm.total : end != reasm.total);
}

// Takes the bytes below `end` from `next` and the runs after it, and gives the first run that is left.
ip_frag* cut_away_below(List<ip_frag>& frags, ip_frag* next, size_t end)
{
    while (next && next->last <= end)
        frags.erase(*std::exchange(next, frags.after(*next)));
    if (next && next->first < end) {
        buf_skip(next->data, end - next->first);
        next->first = end;
    }
    return next;
}

void extend(ip_frag& frag, Packet data)
{
    frag.last += buf_packet_len(data);
    buf_append_chain(frag.data, std::move(data));
}

// Where fragments overlap, the one that begins earlier stands. False when memory is short.
bool add_piece(List<ip_frag>& frags, size_t start, Packet data)
{
    ip_frag* prev = nullptr;
    ip_frag* next = frags.front();
    while (next && next->first <= start)
        prev = std::exchange(next, frags.after(*next));

    if (prev && start < prev->last)
        start += buf_skip(data, prev->last - start);
    if (buf_packet_len(data) == 0)
        return true;

    if (!prev || prev->last != start) {
        HeapPtr<ip_frag> fresh = mem_new<ip_frag>();
        if (!fresh)
            return false;
        prev = &frags.insert(next, std::move(fresh));
        prev->first = prev->last = start;
    }
    // A few bytes must not tie up a whole receive buffer for as long as a peer likes.
    buf_compact(data);
    extend(*prev, std::move(data));

    next = cut_away_below(frags, next, prev->last);
    if (next && next->first == prev->last)
        extend(*prev, std::move(frags.take(*next)->data));
    return true;
}

size_t held_bytes(const ip_reasm& reasm)
{
    size_t held = 0;
    for (const ip_frag& frag : reasm.frags)
        held += frag.last - frag.first;
    return held;
}

bool is_whole(const ip_reasm& reasm)
{
    const ip_frag* frag = reasm.frags.front();
    return frag && frag->first == 0 && frag->last == reasm.total;
}

bool finish(ip_reasm& reasm, ip_hdr& ip, Packet& data)
{
    const size_t length = ip_hdr_size(ip) + reasm.total;
    if (length > IP_LENGTH_MAX) {
        ip_reasm_expire(reasm);
        return false;
    }
    ip.length = static_cast<u16>(length);
    ip.offset = 0;
    ip.mf = false;
    data = std::move(reasm.frags.front()->data);
    ip_reasm_list.erase(reasm);
    ++ip_mib[ipReasmOKs].value;
    return true;
}

// Null if the fragment had to be dropped.
ip_reasm* keep_fragment(ip_reasm* reasm, const ip_hdr& ip, Packet data)
{
    const size_t end = ip.offset + buf_packet_len(data);
    if (ip_hdr_size(ip) + end > IP_LENGTH_MAX || (reasm && contradicts_total(*reasm, end, ip.mf)))
        return nullptr;
    if (!reasm)
        reasm = ip_reasm_new(ip);
    if (!reasm)
        return nullptr;

    ip_reasm_list.move_to_front(*reasm);
    timer_start(reasm->lifetime);
    if (!ip.mf)
        set_total(*reasm, end);
    // A piece that comes again, or overlaps what is here, is charged only for the bytes that it adds.
    const size_t held = held_bytes(*reasm);
    if (!add_piece(reasm->frags, ip.offset, std::move(data)))
        return nullptr;
    if (const size_t now = held_bytes(*reasm); now > held)
        reasm->charged += now - held + FRAGMENT_OVERHEAD;
    return reasm;
}

}  // namespace

bool ip_frag_collect(ip_hdr& ip, Packet& data)
{
    ip_reasm* reasm = ip_reasm_find(ip);
    if (ip.offset == 0 && !ip.mf) {
        if (reasm) {
            ip_reasm_list.erase(*reasm);
            ++ip_mib[ipReasmOKs].value;
        }
        return true;
    }

    ++ip_mib[ipReasmReqds].value;
    reasm = keep_fragment(reasm, ip, std::move(data));
    if (!reasm)
        ++ip_mib[ipReasmFails].value;
    else if (is_whole(*reasm))
        return finish(*reasm, ip, data);
    keep_within_allowance();
    return false;
}

void ip_reasm_squeeze(mem_pressure level)
{
    if (level == MEM_RED)
        return ip_reasm_list.clear();
    for (ip_reasm& reasm : ip_reasm_list) {
        for (ip_frag& frag : reasm.frags)
            buf_compact(frag.data);
    }
}

}  // namespace zav
