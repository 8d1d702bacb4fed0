// Packet tracing: a heading, the decoded headers and a dump of each frame, on the screen or in a file.
// Drivers trace what they send; the network process traces what they receive.
#pragma once

#include "net/if/iface.h"

namespace zav {

enum : u16 {
    TRACE_SENT = 0x0001,
    TRACE_RECEIVED = 0x0010,
    TRACE_ASCII = 0x0100,
    TRACE_HEX = 0x0200,
    TRACE_NO_BROADCASTS = 0x1000,
    TRACE_RAW = 0x2000,
};

// `direction` is TRACE_SENT or TRACE_RECEIVED. Tracing never waits and leaves the frame as it is.
void trace_dump(iface* ifp, u16 direction, link_type type, const Packet& frame);
void trace_raw_dump(iface& ifp, u16 direction, const Packet& frame);
void trace_close_all();

// Sixteen bytes as offset, hexadecimal and characters, with the newline.
std::string trace_hex_line(size_t offset, Bytes bytes);

struct trace_type_entry {
    link_type type;
    bool (*for_us)(const iface& ifp, const Packet& frame);
    // Adds its lines to `out`, and pulls what it has described off the frame.
    void (*decode)(std::string& out, Packet& frame, bool check);
};

// Filled by station/.
extern const std::span<const trace_type_entry> trace_types;
extern bool (*const trace_screen_is_ours)();

}  // namespace zav
