// ICMP: answers echo requests, hands errors to the protocol whose datagram they quote, and reports our own.
// Redirects, timestamps and the rest are only counted.
#pragma once

#include "net/if/iface.h"
#include "net/inet/header.h"
#include "net/inet/icmp_header.h"
#include "net/inet/mib.h"

namespace zav {

enum icmp_counter : size_t {
    icmpInMsgs = 1,
    icmpInErrors,
    icmpInDestUnreachs,
    icmpInTimeExcds,
    icmpInParmProbs,
    icmpInSrcQuenchs,
    icmpInRedirects,
    icmpInEchos,
    icmpInEchoReps,
    icmpInTimestamps,
    icmpInTimestampReps,
    icmpInAddrMasks,
    icmpInAddrMaskReps,
    icmpOutMsgs,
    icmpOutErrors,
    icmpOutDestUnreachs,
    icmpOutTimeExcds,
    icmpOutParmProbs,
    icmpOutSrcQuenchs,
    icmpOutRedirects,
    icmpOutEchos,
    icmpOutEchoReps,
    icmpOutTimestamps,
    icmpOutTimestampReps,
    icmpOutAddrMasks,
    icmpOutAddrMaskReps,
};
extern std::array<mib_slot, icmpOutAddrMaskReps + 1> icmp_mib;

extern bool icmp_trace;

// ICMP's row of ip_proto_table.
void icmp_packet_in(iface* from, const ip_hdr& ip, Packet data, bool broadcast);

// Tells a datagram's source what went wrong: icmp_report(ip, data, {ICMP_UNREACHABLE, ICMP_UNREACH_PORT}).
// `data` is what follows the IP header. Nothing is sent about an ICMP error. It neither waits nor yields.
void icmp_report(const ip_hdr& ip, const Packet& data, const icmp_msg_hdr& error);
// The same about a datagram that still has its header.
void icmp_report_datagram(Packet datagram, const icmp_msg_hdr& error);

// An unreachable, source quench or time exceeded message that has come in.
struct icmp_error {
    u32 sender = 0;
    u32 source = 0;  // of the datagram that it quotes
    u32 dest = 0;
    u8 type = 0;
    u8 code = 0;
};

struct icmp_upcall_entry {
    u8 protocol;
    // `quoted` begins with as much of the transport header as the sender returned, which may be nothing.
    void (*notify)(const icmp_error& error, Packet quoted);
};

// Filled by station/.
extern const std::span<const icmp_upcall_entry> icmp_upcall_table;
extern void (*const icmp_echo_reply_upcall)(u32 source, const icmp_msg_hdr& icmp, Packet data);

}  // namespace zav
