// The tables that join the links, the network protocols and the transports to each other.

#include "ax25/axip.h"
#include "ax25/frame.h"
#include "ax25/heard.h"
#include "ax25/ip.h"
#include "ax25/link.h"
#include "console/interpreter.h"
#include "net/if/asy/kiss.h"
#include "net/if/asy/port.h"
#include "net/if/decode/decoders.h"
#include "net/if/ether.h"
#include "net/if/input.h"
#include "net/if/ipc/channel.h"
#include "net/if/trace.h"
#include "net/inet/access.h"
#include "net/inet/arp.h"
#include "net/inet/cmd/commands.h"
#include "net/inet/ethernet.h"
#include "net/inet/forward.h"
#include "net/inet/icmp.h"
#include "net/inet/ip.h"
#include "net/inet/route.h"
#include "net/rip/announce.h"
#include "net/transport/dns/query.h"
#include "net/transport/sock/ax25_socket.h"
#include "net/transport/sock/internet.h"
#include "net/transport/sock/io.h"
#include "net/transport/tcp/tcp.h"
#include "net/transport/udp/udp.h"

namespace zav {

namespace {

std::optional<link_addr> scan_ether_address(std::string_view text)
{
    link_addr address(ether_broadcast.size());
    ether_addr_scan(address, text);
    return address;
}

// clang-format off
constexpr encap_type ENCAPSULATIONS[] = {
    {"None", nullptr, nullptr, nullptr, nullptr, link_type::ip, 0},
    {"AX25", ax25_ip_send, ax25_ui_out, ax25_link_addr_text, ax25_link_addr_scan, link_type::ax25, AX25_ADDR_SIZE},
    {"Ethernet", ether_ip_send, ether_frame_out, ether_addr_text, nullptr, link_type::ethernet, ether_broadcast.size()},
#if ZAV_WITH_EXTRAS
    {"IPC", ipc_send, ipc_output, nullptr, nullptr, link_type::ip, 0},
#endif
};

constexpr link_input LINK_INPUTS[] = {
    {link_type::ip, ip_link_input},
    {link_type::ethernet, ether_input},
    {link_type::slip, ip_link_input},
    {link_type::ax25, [](iface* from, Packet frame) { ax25_frame_in(*from, std::move(frame)); }},
    {link_type::kiss, kiss_frame_in},
    {link_type::slfp, ip_link_input},
};

constexpr trace_type_entry TRACE_TYPES[] = {
    {link_type::ip, nullptr, {trace_ip}},
    {link_type::ethernet, trace_ether_forus, {trace_ether}},
    {link_type::slip, nullptr, {trace_ip}},
    {link_type::ax25, trace_ax25_forus, {trace_ax25}},
    {link_type::kiss, trace_kiss_forus, {trace_kiss}},
};

constexpr void (*DETACH_HOOKS[])(iface&) = {
    ax25_link_forget,
    heard_clear,
    rip_forget_iface,
    route_forget_iface,
    ip_access_forget_iface,
    arp_forget_iface,
};

constexpr arp_hwtype ARP_HARDWARE[] = {
    {"NET/ROM"},
    {"10 Mb Ethernet", ether_broadcast.size(), ETHER_TYPE_IP, ETHER_TYPE_ARP, 1, ether_broadcast,
     ether_addr_text, scan_ether_address},
    {"3 Mb Ethernet"},
    {"AX.25", AX25_ADDR_SIZE, AX25_PID_IP, AX25_PID_ARP, 10, AX25_QST.bytes,
     ax25_link_addr_text, ax25_link_addr_scan},
    {"Pronet"},
    {"Chaos"},
    {""},
    {"Arcnet"},
    {"Appletalk"},
};

constexpr ax25_pid_entry AX25_PIDS[] = {
    {AX25_PID_IP, netin_ax25_ip},
    {AX25_PID_ARP, netin_ax25_arp},
    {AX25_PID_TEXT, ax25_text_in},
};

constexpr ip_proto_entry IP_PROTOCOLS[] = {
    {IP_PROTO_TCP, tcp_segment_arrival},
    {IP_PROTO_UDP, udp_datagram_arrival},
    {IP_PROTO_ICMP, icmp_packet_in},
    {IP_PROTO_IP, ip_tunnel_receive},
#if ZAV_WITH_EXTRAS
    {IP_PROTO_AX25, axip_frame_in},
#endif
};

constexpr icmp_upcall_entry ICMP_UPCALLS[] = {
    {IP_PROTO_TCP, tcp_icmp_notify},
};

constexpr const sock_protocol* SOCK_PROTOCOLS[] = {
    &sock_tcp,
    &sock_udp,
    &sock_raw_ip,
    &sock_ax25_link,
    &sock_ax25_datagram,
    &sock_local_stream,
    &sock_local_datagram,
};
// clang-format on

}  // namespace

const std::span<const encap_type> encap_types = ENCAPSULATIONS;
const std::span<const link_input> link_inputs = LINK_INPUTS;
const std::span<const trace_type_entry> trace_types = TRACE_TYPES;
const std::span<void (*const)(iface&)> if_detach_hooks = DETACH_HOOKS;
const std::span<const arp_hwtype> arp_hwtypes = ARP_HARDWARE;
const std::span<const ax25_pid_entry> ax25_pid_table = AX25_PIDS;
const std::span<const ip_proto_entry> ip_proto_table = IP_PROTOCOLS;
const std::span<const icmp_upcall_entry> icmp_upcall_table = ICMP_UPCALLS;
const std::span<const sock_protocol* const> sock_protocols = SOCK_PROTOCOLS;

bool (*const asy_report)(std::string_view) = sock_out_string;
bool (*const trace_screen_is_ours)() = [] { return session_current == session_console; };
void (*const icmp_echo_reply_upcall)(u32, const icmp_msg_hdr&, Packet) = icmp_echo_reply_show;
void (*const route_announce_changes)() = rip_send_triggered;
void (*const ax25_ui_receiver)(const iface&, const ax25_addr&, Packet) = sock_ui_deliver;
const ax25_upcalls& ax25_default_upcalls = sock_ax25_upcalls;
const bool& dns_startup_done = startup_done;

}  // namespace zav
