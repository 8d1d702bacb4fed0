/*
 * Shows the state of the attached serial ports and sends a line of text straight to one of them.
 * The listing reads the counters that the interrupt handlers keep, and resets the high-water marks
 * as it goes. Text for a line joins the port's ordinary send queue, behind whatever waits there,
 * with no KISS framing.
 */
#include "net/if/asy/port.h"

#include "console/lookup.h"
#include "kernel/text.h"
#include "net/if/asy/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// A signal that still is as it was found at attach does not count: until a change is seen, nothing
// shows that the other end drives it.
bool has_moved(asy_signal signal)
{
    return signal == asy_signal::moved_off || signal == asy_signal::moved_on;
}

std::string heading(const asy& port)
{
    std::string text = port.ifp->name + ":";
    if (port.fifo)
        text += " [NS16550A]";
    if (port.settings.trigger)
        text += txt_printf(" [trigger 0x%02x]", *port.settings.trigger);
    if (has_moved(port.cts))
        text += " [cts flow control]";
    if (has_moved(port.rlsd))
        text += " [rlsd line control]";
    else if (port.rlsd == asy_signal::blind)
        text += " [blind]";
    return text + txt_printf(" %u bps\n", port.speed);
}

// The high-water marks start again from here.
std::string take_counters(asy& port)
{
    asy_counters& n = port.counters;
    std::string text = txt_printf(" RX: %u int, %u chr, %u hw over, %u hw hi,", n.rx_interrupts, n.rx_chars,
                                  n.hardware_overruns, std::exchange(n.hardware_high, 0));
    if (port.fifo)
        text += txt_printf(" %u fifo TO,", n.fifo_timeouts);
    text += txt_printf(" %u sw over, %u sw hi\n", n.software_overruns, std::exchange(n.ring_high, 0));
    return text + txt_printf(" TX: %u int, %u chr, %zu q, %u MS int, %u THRE TO\n", n.tx_interrupts, n.tx_chars,
                             buf_queue_len(port.send_queue), n.modem_interrupts, n.tx_timeouts);
}

}  // namespace

int cmd_asystat(Args)
{
    for (asy& port : asy_ports) {
        // A failed write ends the listing. The marks of that port are reset all the same, since
        // take_counters runs before the output.
        if (port.ifp && !sock_out_string(heading(port) + take_counters(port)))
            break;
    }
    return 0;
}

int cmd_comm(Args args)
{
    Packet text = buf_from_bytes(as_bytes(args[2] + '\r'));
    const iface* ifp = lookup_serial_line(args[1]);
    if (!ifp)
        return 1;
    asy_queue_send(*asy_port_of(*ifp), std::move(text));
    return 0;
}

}  // namespace zav
