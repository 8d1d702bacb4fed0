// The heard lists: which stations sent frames on each interface, and which were sent to.
// Each list is limited in length, and the station that has been silent for longest gives way.
#pragma once

#include "ax25/address.h"
#include "net/if/iface.h"

namespace zav {

// The bits of ax25_settings.heard_filter.
enum : u16 { HEARD_NO_SOURCES = 0x01, HEARD_NO_DESTS = 0x02 };

struct ax25_heard : Record {
    ax25_addr addr;
    const iface* ifp = nullptr;
    i64 time = 0;  // pc_clock_secs
    u32 count = 0;
};

// Most recently heard first.
extern List<ax25_heard> heard_sources;
extern List<ax25_heard> heard_dests;

void heard_note_source(const iface& ifp, const ax25_addr& station);
void heard_note_dest(const iface& ifp, const ax25_addr& station);
const ax25_heard* heard_find_source(const iface& ifp, const ax25_addr& station);

// Forgets an interface's stations. Also for if_detach_hooks.
void heard_clear(iface& ifp);

}  // namespace zav
