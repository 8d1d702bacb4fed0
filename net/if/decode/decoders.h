// The trace decoders: each describes the header of one protocol, and stops where a short frame ends.
// None is called on an empty frame, and none trusts a length or prints a peer's text as it came.
#pragma once

#include "ax25/address.h"
#include "net/if/trace.h"

namespace zav {

trace_decoder trace_ether(decoding& frame);
trace_decoder trace_arp(decoding& frame);

trace_decoder trace_kiss(decoding& frame);
trace_decoder trace_ax25(decoding& frame);
trace_decoder trace_netrom(decoding& frame);

trace_decoder trace_ip(decoding& frame);
trace_decoder trace_icmp(decoding& frame);
trace_decoder trace_udp(decoding& frame);
trace_decoder trace_tcp(decoding& frame);

trace_decoder trace_rip(decoding& frame);
trace_decoder trace_rwho(decoding& frame);

// Whether a received frame is addressed to the interface itself.
bool trace_ether_forus(const iface& ifp, const Packet& frame);
bool trace_ax25_forus(const iface& ifp, const Packet& frame);
bool trace_kiss_forus(const iface& ifp, const Packet& frame);

inline std::string trace_callsign(const ax25_addr& address)
{
    return trace_printable(ax25_call_format(address));
}

// A name in a field of fixed size, which a zero byte may end early.
inline std::string trace_name_field(Bytes field)
{
    const std::string_view text = as_text(field);
    return trace_printable(text.substr(0, text.find('\0')));
}

}  // namespace zav
