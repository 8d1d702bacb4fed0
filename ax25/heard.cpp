/*
 * Keeps two lists, one of stations heard sending and one of stations sent to, with an entry for
 * each pair of interface and address. Both go through note, which moves a known entry to the front
 * or adds a new one there, so the back holds the entry that has gone longest without being noted.
 * Entries hold a plain pointer to their interface, so heard_clear has to run before an interface
 * goes away.
 */
#include "ax25/heard.h"

#include <algorithm>

#include "ax25/settings.h"
#include "kernel/text.h"

namespace zav {

List<ax25_heard> heard_sources;
List<ax25_heard> heard_dests;

namespace {

constexpr size_t MOST_STATIONS = 512;

bool looks_like_callsign(const ax25_addr& station)
{
    // AX.25 sends each character of a callsign shifted left by one bit: 'A' (0x41) travels as
    // 0x82, and 0x82 >> 1 gives 0x41 back.
    return std::all_of(station.bytes.begin(), station.bytes.begin() + AX25_CALL_SIZE, [](u8 shifted) {
        const char c = static_cast<char>(shifted >> 1);
        return (c >= 'A' && c <= 'Z') || txt_is_digit(c) || c == ' ';
    });
}

ax25_heard* find(const List<ax25_heard>& list, const iface& ifp, const ax25_addr& station)
{
    return list.find_if(
        [&](const ax25_heard& entry) { return entry.ifp == &ifp && ax25_addr_same(entry.addr, station); });
}

void note(List<ax25_heard>& list, const iface& ifp, const ax25_addr& station)
{
    if (!looks_like_callsign(station))
        return;
    ax25_heard* known = find(list, ifp, station);
    // A known entry is taken out whole, so its count carries on; a new one starts from 0.
    HeapPtr<ax25_heard> entry = known ? list.take(*known) : mem_new<ax25_heard>();
    if (!entry)
        return;
    entry->addr = station;
    entry->ifp = &ifp;
    entry->time = pc_clock_secs();
    ++entry->count;
    list.push_front(std::move(entry));
    if (list.size() > MOST_STATIONS)
        list.erase(*list.back());
}

}  // namespace

void heard_note_source(const iface& ifp, const ax25_addr& station)
{
    if (!(ax25_settings.heard_filter & HEARD_NO_SOURCES))
        note(heard_sources, ifp, station);
}

void heard_note_dest(const iface& ifp, const ax25_addr& station)
{
    if (!(ax25_settings.heard_filter & HEARD_NO_DESTS))
        note(heard_dests, ifp, station);
}

const ax25_heard* heard_find_source(const iface& ifp, const ax25_addr& station)
{
    return find(heard_sources, ifp, station);
}

void heard_clear(iface& ifp)
{
    for (List<ax25_heard>* list : {&heard_sources, &heard_dests})
        list->erase_if([&ifp](const ax25_heard& entry) { return entry.ifp == &ifp; });
}

}  // namespace zav
