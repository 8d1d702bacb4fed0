// Puts fragmented datagrams together again (RFC 791).
// All the waiting fragments share one allowance of memory; the datagram that has been quiet longest makes room.
#pragma once

#include "kernel/list.h"
#include "kernel/timer.h"
#include "net/inet/header.h"

namespace zav {

// A run of bytes without a hole.
struct ip_frag : Record {
    size_t first = 0;
    size_t last = 0;  // one past the last byte
    Packet data;
};

struct ip_reasm : Record {
    u32 source = 0;
    u32 dest = 0;
    u16 id = 0;
    u8 protocol = 0;
    size_t total = 0;     // bytes of data; 0 until the last fragment has come
    size_t charged = 0;   // against the allowance
    List<ip_frag> frags;  // in ascending order, none touching another
    timer lifetime;
};

// The one that was last added to comes first.
extern List<ip_reasm> ip_reasm_list;

// True if `ip` and `data` now describe a whole datagram. Otherwise the fragment has been kept or dropped.
bool ip_frag_collect(ip_hdr& ip, Packet& data);

void ip_reasm_squeeze(mem_pressure level);

}  // namespace zav
