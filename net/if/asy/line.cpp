/*
 * Joins a serial port to the network side. On an AX.25 line a receiver process takes bytes from
 * the port, decodes them and puts whole frames on the input queue, while outgoing frames are
 * traced, counted, encoded and queued. A raw line passes packets on unframed and has no receiver
 * process. Setup fills the interface's slots before it starts the port, and stopping undoes both.
 */
#include "net/if/asy/line.h"

#include "ax25/frame.h"
#include "kernel/text.h"
#include "net/if/asy/kiss.h"
#include "net/if/input.h"
#include "net/if/trace.h"

namespace zav {

namespace {

constexpr size_t RX_STACK = 256;

// A line has the slot with its port's number.
std::array<asy_ax25_dev, ASY_PORTS> devices;

// What a line cannot keep up with is dropped, as any router drops it.
bool send_bytes(iface& ifp, Packet bytes)
{
    asy& port = asy_ports[ifp.device];
    // The limit is tested before queueing, so a packet is either queued whole or dropped whole.
    if (asy_backlogged(port))
        return false;
    asy_queue_send(port, std::move(bytes));
    return true;
}

bool asy_ip_send(iface& out, Packet datagram, u32, u8)
{
    return out.raw(out, std::move(datagram));
}

// Detaching the interface kills this process, so `master` outlasts every wait.
void asy_rx_process(iface& master)
{
    asy_decoder& decoder = devices[master.serial_device].decoder;
    // asy_getc gives nothing after an alert or once the interface is gone, and that ends the
    // process.
    while (const std::optional<u8> byte = asy_getc(asy_ports[master.device])) {
        if (Packet frame = asy_frame_decode(decoder, *byte))
            netin_enqueue(&master, link_type::kiss, std::move(frame));
    }
}

std::string asy_if_show(const iface& ifp)
{
    return txt_printf("  IN:\t%u pkts\n  OUT:\t%u pkts\n", ifp.frames_received, ifp.frames_sent);
}

void asy_if_stop(iface& ifp)
{
    asy_port_stop(asy_ports[ifp.device]);
    // Frees the line's slot and drops a half-received frame. From here on asy_ax25_dev_of gives
    // null for KISS ports that outlive the line.
    if (asy_ax25_dev* line = asy_ax25_dev_of(ifp))
        *line = {};
    const std::string_view encapsulation = ifp.encap->name;
    if (encapsulation != "AX25" && encapsulation != "None")
        asy_report(txt_printf("invalid type %s for interface %s\n", ifp.encap->name, ifp.name.c_str()));
}

void set_up_ax25(iface& ifp)
{
    ax25_if_setup(ifp);
    ifp.ioctl = kiss_param;
    ifp.raw = kiss_frame_out;
    ifp.show = asy_if_show;
    ifp.serial_device = ifp.device;
    devices[ifp.serial_device].ports[0] = &ifp;
    // The receiver is created before asy_port_init has claimed the port, so it must not run until
    // setup is over; attach_line sees to that with NoSwitch. Run too early, it would find no
    // interface on the port and end at its first wait.
    ifp.receiver.reset(proc_create(if_name_suffix(ifp, " rx"), RX_STACK, [&ifp] { asy_rx_process(ifp); }));
}

void set_up_raw(iface& ifp)
{
    if_set_encap(ifp, "None");
    ifp.ioctl = asy_port_ioctl;
    ifp.raw = send_bytes;
    ifp.send = asy_ip_send;
}

}  // namespace

asy_ax25_dev* asy_ax25_dev_of(const iface& ifp)
{
    asy_ax25_dev& line = devices[ifp.serial_device];
    return line.ports[ifp.kiss_port] == &ifp ? &line : nullptr;
}

bool asy_line_setup(iface& ifp, asy_mode mode, asy_settings settings, HeapBytes ring)
{
    if (mode == asy_mode::ax25) {
        set_up_ax25(ifp);
        // The reader is woken when a frame ends and not for each byte. A raw line has no trigger,
        // and its reader is woken by asy_tick.
        settings.trigger = ASY_FEND;
    } else {
        set_up_raw(ifp);
    }
    ifp.stop = asy_if_stop;
    asy_port_init(ifp, settings, std::move(ring));
    // The port is already running at this point, whatever the result. A raw line has no receiver,
    // so a missing one is no failure there.
    return ifp.transmitter && (ifp.receiver || mode == asy_mode::raw);
}

bool asy_frame_send(iface& master, Packet frame)
{
    trace_dump(&master, TRACE_SENT, link_type::kiss, frame);
    if_count_sent(master);
    Packet framed = asy_frame_encode(frame);
    if (!framed)
        return false;
    if (master.trace_flags & TRACE_RAW)
        trace_raw_dump(master, TRACE_SENT, framed);
    return send_bytes(master, std::move(framed));
}

}  // namespace zav
