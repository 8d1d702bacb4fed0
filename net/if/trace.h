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

// The text with a dot for each character that is not printable ASCII.
std::string trace_printable(std::string_view text);
// Sixteen bytes as offset, hexadecimal and characters, with the newline.
std::string trace_hex_line(size_t offset, Bytes bytes);

// A frame on its way through the decoders.
struct decoding {
    Packet rest;  // a shared copy, from which each decoder pulls what it describes
    std::string text;
    bool check = true;  // false once checksums cannot be right, as in a fragment
    u32 source = 0;     // of the innermost datagram so far
    u32 dest = 0;

    void print(const char* format, ...) ZAV_PRINTF(2);
};

// A decoder describes one header, and names the decoder of what follows instead of calling it.
// So a frame can nest as deeply as it likes at no cost in stack.
struct trace_decoder {
    trace_decoder (*run)(decoding& frame) = nullptr;
};

struct trace_type_entry {
    link_type type;
    bool (*for_us)(const iface& ifp, const Packet& frame);
    trace_decoder decoder;
};

// Filled by station/.
extern const std::span<const trace_type_entry> trace_types;
extern bool (*const trace_screen_is_ours)();

}  // namespace zav
