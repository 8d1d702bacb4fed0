/*
 * Moves AX.25 frames between interfaces and the layers above. On the way out, originate fills in
 * the source and the route's digipeaters, and transmit builds the frame and hands it to the
 * interface's raw output. On the way in, ax25_frame_in parses the addresses, then either repeats a
 * frame that is still under way or delivers one that has arrived. Delivery sends UI information to
 * a protocol by its PID and everything else to the link's LAPB code.
 */
#include "ax25/frame.h"

#include "ax25/heard.h"
#include "ax25/lapb.h"
#include "ax25/route.h"
#include "ax25/settings.h"

namespace zav {

namespace {

// A frame without digipeaters has arrived from the start, as 0 equals 0.
bool has_arrived(const ax25_hdr& header)
{
    return header.nrepeated == header.digipeaters.size();
}

// The station whose transmission was actually heard. With digipeaters A and B and one repeat done,
// this is A and next_hop is B.
const ax25_addr& last_hop(const ax25_hdr& header)
{
    return header.nrepeated > 0 ? header.digipeaters[header.nrepeated - 1] : header.source;
}

const ax25_addr& next_hop(const ax25_hdr& header)
{
    return has_arrived(header) ? header.destination : header.digipeaters[header.nrepeated];
}

iface& outgoing(iface& ifp)
{
    return ifp.forward ? *ifp.forward : ifp;
}

// Keeps the processor, so that no link or interface can change under whoever is sending.
bool transmit(iface& out, const ax25_hdr& header, Bytes control_and_pid, Packet frame)
{
    const NoSwitch pinned;
    heard_note_dest(out, next_hop(header));
    // With switching held off, building the frame cannot wait for memory. A shortage arrives as an
    // exception instead, and the frame is dropped.
    try {
        // The frame grows towards the front, so these bytes must go on before the addresses. A
        // repeated frame passes none, because its control byte is still in the data.
        if (!control_and_pid.empty())
            buf_prepend(frame, control_and_pid);
        ax25_hdr_build(header, frame);
        return out.raw && out.raw(out, std::move(frame));
    } catch (const out_of_memory&) {
        return false;
    }
}

bool originate(iface& ifp, ax25_hdr header, Bytes control_and_pid, Packet data)
{
    if (header.source.bytes[0] == 0)
        header.source = ax25_if_call(ifp);
    if (const ax25_route* route = ax25_route_find(header.destination))
        header.digipeaters = route->digipeaters;
    // Chosen after the source is filled in: the frame bears the call of the interface that was
    // asked for, even if another one sends it.
    iface& out = outgoing(ifp);
    heard_note_source(out, ax25_if_call(out));
    return transmit(out, header, control_and_pid, std::move(data));
}

// The interface that answers to the call: the one on which it was heard, before any other.
iface* find_port(iface& from, const ax25_addr& call)
{
    if (ax25_addr_same(ax25_if_call(from), call))
        return &from;
    return if_list.find_if(
        [&](const iface& ifp) { return ifp.type == link_type::ax25 && ax25_addr_same(ax25_if_call(ifp), call); });
}

void digipeat(iface& from, iface& port, ax25_hdr header, Packet rest)
{
    // The answer must ask for the port on which this frame came in.
    if (&port != &from)
        header.digipeaters[header.nrepeated] = ax25_if_call(from);
    // Counting this hop makes ax25_hdr_build mark it as repeated.
    ++header.nrepeated;
    heard_note_source(from, ax25_if_call(from));
    transmit(outgoing(port), header, {}, std::move(rest));
}

void learn_return_path(const ax25_hdr& header)
{
    if (header.digipeaters.size() == 0)
        return;
    // A route set by the operator is not overwritten by what is heard.
    if (const ax25_route* known = ax25_route_find(header.source); known && known->type == ax25_route_type::local)
        return;
    ax25_path back;
    // The way back is the reverse: a frame that came by A, B, C is answered by C, B, A. The marks
    // belong to the received frame and are taken off before the hop is stored.
    for (size_t n = header.digipeaters.size(); n > 0; --n) {
        ax25_addr hop = header.digipeaters[n - 1];
        hop.bytes[AX25_CALL_SIZE] &= static_cast<u8>(~(AX25_REPEATED | AX25_LAST_ADDRESS));
        back.add(hop);
    }
    ax25_route_set(header.source, ax25_route_type::automatic, back);
}

axcb* link_for_stranger(iface& from, const ax25_hdr& header)
{
    // The addressed call becomes the local end of the link and the sender the remote one. A null
    // result makes deliver drop the frame.
    axcb* link = ax25_cb_new(&from, header.destination, header.source);
    if (link && header.cmdrsp == ax25_cmdrsp::none)
        link->proto = 1;
    return link;
}

void deliver(iface& from, const ax25_hdr& header, axcb* link, bool multicast, Packet rest)
{
    std::array<u8, 1> control;
    // Only looks at the control byte, because LAPB needs it in place. For a UI frame it is skipped
    // afterwards, which leaves the PID in front for ax25_pid_call. An empty frame ends here and
    // teaches no route.
    if (buf_peek(rest, control) == 0)
        return;
    learn_return_path(header);
    if (lapb_ctl_decode(control[0]) == lapb_type::ui) {
        buf_skip(rest, control.size());
        return ax25_pid_call({from, nullptr, header.source, multicast}, std::move(rest));
    }
    // Only UI frames can be meant for many; a link has a single peer.
    if (multicast)
        return;
    if (axcb* receiver = link ? link : link_for_stranger(from, header))
        lapb_frame_in(*receiver, header.cmdrsp, std::move(rest));
}

}  // namespace

void ax25_if_setup(iface& ifp)
{
    if_set_encap(ifp, "AX25");
    ifp.hwaddr.assign(ax25_mycall.bytes.begin(), ax25_mycall.bytes.end());
}

bool ax25_frame_out(iface& out, const ax25_addr& destination, const ax25_addr& source, ax25_cmdrsp cmdrsp, u8 control,
                    Packet data)
{
    return originate(out, {.destination = destination, .source = source, .cmdrsp = cmdrsp}, {&control, 1},
                     std::move(data));
}

bool ax25_ui_out(iface& out, Bytes destination, Bytes source, u16 pid, Packet data)
{
    const ax25_hdr header = {
        .destination = ax25_addr_from(destination),
        .source = ax25_addr_from(source),
        .cmdrsp = ax25_cmdrsp::command,
    };
    return originate(out, header, std::array{lapb_ctl_encode(lapb_type::ui), static_cast<u8>(pid)}, std::move(data));
}

void ax25_frame_in(iface& from, Packet frame)
{
    const std::optional<ax25_hdr> header = ax25_hdr_parse(frame);
    if (!header)
        return;
    const ax25_addr& next = next_hop(*header);
    // Our own call as the last hop means one of our own transmissions came back, which is not a
    // station heard.
    if (!ax25_addr_same(last_hop(*header), ax25_if_call(from))) {
        heard_note_source(from, last_hop(*header));
        heard_note_dest(from, next);
    }

    const bool multicast = ax25_is_multicast(next);
    iface* port = find_port(from, next);
    // Still under way, so it is never delivered here, even if the final destination is ours. It is
    // repeated if the next hop is one of our calls and digipeating is on, and dropped otherwise.
    if (!has_arrived(*header)) {
        if (port && !multicast && ax25_settings.digipeat)
            digipeat(from, *port, *header, std::move(frame));
        return;
    }
    // A link is enough by itself, since its local call need not be that of an interface. With no
    // link, port or multicast address the frame is for someone else.
    axcb* link = ax25_cb_find(header->destination, header->source);
    if (link || port || multicast)
        deliver(from, *header, link, multicast, std::move(frame));
}

void ax25_pid_call(const ax25_origin& origin, Packet information)
{
    // Empty information yields no PID, which equals no row. Like an unknown PID, it is dropped.
    const std::optional<u8> pid = buf_pull_byte(information);
    for (const ax25_pid_entry& row : ax25_pid_table) {
        if (row.pid == pid)
            return row.handle(origin, std::move(information));
    }
}

void ax25_text_in(const ax25_origin& origin, Packet data)
{
    axcb* link = origin.link;
    if (!link)
        return ax25_ui_receiver(origin.from, origin.source, std::move(data));
    buf_append_chain(link->rxq, std::move(data));
    // The upcall gets the length of all that is waiting, not just of the new data. Without an
    // upcall the data stays in the queue.
    if (link->upcalls.receive)
        link->upcalls.receive(*link, buf_packet_len(link->rxq));
}

}  // namespace zav
