#include "ax25/header.h"
#include "net/if/decode/decoders.h"

namespace zav {

namespace {

// The first byte of a KISS frame: the port above, the command below.
constexpr u8 KISS_COMMAND_MASK = 0x0F;
constexpr unsigned KISS_PORT_SHIFT = 4;
constexpr unsigned KISS_TIME_UNIT_MS = 10;

const char* trace_ax25_ctl_name(lapb_type type)
{
    static constexpr std::pair<lapb_type, const char*> names[] = {
        {lapb_type::i, "I"},   {lapb_type::rr, "RR"},     {lapb_type::rnr, "RNR"},   {lapb_type::rej, "REJ"},
        {lapb_type::ui, "UI"}, {lapb_type::dm, "DM"},     {lapb_type::sabm, "SABM"}, {lapb_type::disc, "DISC"},
        {lapb_type::ua, "UA"}, {lapb_type::frmr, "FRMR"},
    };
    for (const auto& [named, name] : names) {
        if (named == type)
            return name;
    }
    return "[invalid]";
}

void print_addresses(decoding& frame, const ax25_hdr& header)
{
    frame.print("%s->%s", trace_callsign(header.source).c_str(), trace_callsign(header.destination).c_str());
    if (header.digipeaters.size() > 0)
        frame.print(" v");
    for (const ax25_addr& hop : header.digipeaters)
        frame.print(" %s%s", trace_callsign(hop).c_str(), hop.bytes.back() & AX25_REPEATED ? "*" : "");
}

void print_control(decoding& frame, u8 control, ax25_cmdrsp role)
{
    frame.print(" %s", trace_ax25_ctl_name(lapb_ctl_decode(control)));
    if (control & LAPB_POLL_FINAL)
        frame.print("(%s)", role == ax25_cmdrsp::command ? "P" : role == ax25_cmdrsp::response ? "F" : "P/F");
    if (lapb_is_numbered(control))
        frame.print(" NR=%u", lapb_ctl_nr(control));
    if (lapb_ctl_decode(control) == lapb_type::i)
        frame.print(" NS=%u", lapb_ctl_ns(control));
}

void print_rejection(decoding& frame)
{
    static constexpr const char* reasons_by_bit[] = {"Invalid control field", "Illegal I-field", "Too-long I-field",
                                                     "Invalid seq number"};
    const auto report = buf_pull_array<3>(frame.rest);
    if (!report)
        return;
    const auto [rejected, state, reasons] = *report;
    frame.print(": %s Vr = %u Vs = %u", trace_ax25_ctl_name(lapb_ctl_decode(rejected)), lapb_ctl_nr(state),
                lapb_ctl_ns(state));
    for (size_t bit = 0; bit < std::size(reasons_by_bit); ++bit) {
        if (reasons >> bit & 1)
            frame.print(" %s", reasons_by_bit[bit]);
    }
}

// Gives the PID of the whole message, which only its first segment has.
std::optional<u8> print_segment(decoding& frame)
{
    const std::optional<u8> segment = buf_pull_byte(frame.rest);
    if (!segment)
        return std::nullopt;
    const bool first = *segment & AX25_SEGMENT_FIRST;
    frame.print("%s remain %u", first ? " First seg;" : "", *segment & AX25_SEGMENT_REMAINING);
    frame.check = false;
    return first ? buf_pull_byte(frame.rest) : std::nullopt;
}

trace_decoder print_pid(decoding& frame)
{
    static constexpr struct {
        u8 pid;
        const char* name;
        trace_decoder next;
    } protocols[] = {
        {AX25_PID_X25, "X.25"},
        {AX25_PID_TEXNET, "TEXNET"},
        {AX25_PID_IP, "IP", {trace_ip}},
        {AX25_PID_ARP, "ARP", {trace_arp}},
        {AX25_PID_RARP, "RARP", {trace_arp}},
        {AX25_PID_NETROM, "NET/ROM", {trace_netrom}},
        {AX25_PID_TEXT, "Text"},
    };
    std::optional<u8> pid = buf_pull_byte(frame.rest);
    if (pid == AX25_PID_SEGMENT)
        pid = print_segment(frame);
    if (!pid || pid == AX25_PID_SEGMENT)
        return {};
    for (const auto& protocol : protocols) {
        if (protocol.pid == pid) {
            frame.print(" pid=%s\n", protocol.name);
            return protocol.next;
        }
    }
    frame.print(" pid=0x%x\n", *pid);
    return {};
}

void print_kiss_command(decoding& frame, u8 type, unsigned value)
{
    switch (static_cast<if_param>(type & KISS_COMMAND_MASK)) {
    case if_param::tx_delay:
        return frame.print("TX Delay: %u ms\n", value * KISS_TIME_UNIT_MS);
    case if_param::persist:
        return frame.print("Persistence: %u/256\n", value + 1);
    case if_param::slot_time:
        return frame.print("Slot time: %u ms\n", value * KISS_TIME_UNIT_MS);
    case if_param::tx_tail:
        return frame.print("TX Tail time: %u ms\n", value * KISS_TIME_UNIT_MS);
    case if_param::full_duplex:
        return frame.print("Duplex: %s\n", value ? "Full" : "Half");
    case if_param::hardware:
        return frame.print("Hardware %u\n", value);
    default:
        return frame.print("code %u arg %u\n", type, value);
    }
}

bool is_kiss_data(u8 type)
{
    return (type & KISS_COMMAND_MASK) == 0;
}

bool destination_is(const iface& ifp, const Packet& frame, size_t offset)
{
    ax25_addr destination;
    return buf_peek(frame, destination.bytes, offset) == AX25_ADDR_SIZE &&
           ax25_addr_same(destination, ax25_addr_from(ifp.hwaddr));
}

}  // namespace

trace_decoder trace_ax25(decoding& frame)
{
    frame.print("AX25: ");
    const std::optional<ax25_hdr> header = ax25_hdr_parse(frame.rest);
    if (!header) {
        frame.print(" bad header!\n");
        return {};
    }
    print_addresses(frame, *header);
    const std::optional<u8> control = buf_pull_byte(frame.rest);
    if (!control)
        return {};
    print_control(frame, *control, header->cmdrsp);
    const lapb_type type = lapb_ctl_decode(*control);
    if (type == lapb_type::i || type == lapb_type::ui)
        return print_pid(frame);
    if (type == lapb_type::frmr)
        print_rejection(frame);
    frame.print("\n");
    return {};
}

bool trace_ax25_forus(const iface& ifp, const Packet& frame)
{
    return destination_is(ifp, frame, 0);
}

trace_decoder trace_kiss(decoding& frame)
{
    const u8 type = *buf_pull_byte(frame.rest);
    if (type == static_cast<u8>(if_param::kiss_return)) {
        frame.print("KISS: RETURN\n");
        return {};
    }
    frame.print("KISS: Port %d ", type >> KISS_PORT_SHIFT);
    if (is_kiss_data(type)) {
        frame.print("Data\n");
        return {trace_ax25};
    }
    if (const std::optional<u8> value = buf_pull_byte(frame.rest))
        print_kiss_command(frame, type, *value);
    return {};
}

bool trace_kiss_forus(const iface& ifp, const Packet& frame)
{
    u8 type = 0;
    buf_peek(frame, {&type, 1});
    return is_kiss_data(type) && destination_is(ifp, frame, 1);
}

}  // namespace zav
