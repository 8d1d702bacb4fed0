/*
 * Puts the KISS type byte in front of outgoing frames and commands, and uses it to hand incoming
 * frames to the right port's interface. Each port finds its line through asy_ax25_dev_of and sends
 * through the line's master, so all ports share one serial queue. Once the line is detached that
 * lookup gives null, and the ports left behind fail to send.
 */
#include "net/if/asy/kiss.h"

#include "ax25/frame.h"
#include "net/if/asy/borrow.h"
#include "net/if/asy/line.h"

namespace zav {

namespace {

constexpr unsigned PORT_SHIFT = 4;
constexpr u8 COMMAND_MASK = 0x0F;
// A command carries its value in one byte.
constexpr if_param_range COMMAND_VALUES{0, UINT8_MAX};

// The port goes into the upper four bits and the command into the lower four: port 3 with command
// 1 gives 0x31.
u8 type_byte(const iface& port, if_param command)
{
    return static_cast<u8>(port.kiss_port << PORT_SHIFT | static_cast<unsigned>(command));
}

bool send(iface& port, iface& master, Packet frame)
{
    // asy_frame_send counts the frame on the master, so without this test a frame of port 0 would
    // be counted twice.
    if (&port != &master)
        if_count_sent(port);
    return asy_frame_send(master, std::move(frame));
}

if_param_answer send_command(iface& port, iface& master, if_param command, i32 value)
{
    if (value < COMMAND_VALUES.least || value > COMMAND_VALUES.most)
        return if_param_answer::refusal(COMMAND_VALUES);
    Packet frame = buf_alloc(2);
    if (!frame)
        return std::nullopt;
    frame.front()[0] = type_byte(port, command);
    frame.front()[1] = static_cast<u8>(value);
    return send(port, master, std::move(frame)) ? if_param_answer(value) : std::nullopt;
}

void kiss_port_free(iface& ifp)
{
    // The slot is cleared if it still holds this interface. When the line went first, the lookup
    // gives null, and a new line that has taken the slot keeps its ports.
    if (asy_ax25_dev* line = asy_ax25_dev_of(ifp))
        line->ports[ifp.kiss_port] = nullptr;
}

}  // namespace

void kiss_port_setup(iface& ifp, const iface& master, unsigned port)
{
    ax25_if_setup(ifp);
    ifp.ioctl = kiss_param;
    ifp.raw = kiss_frame_out;
    ifp.stop = kiss_port_free;
    ifp.device = master.device;
    ifp.serial_device = master.serial_device;
    ifp.kiss_port = port;
    asy_ax25_dev_of(master)->ports[port] = &ifp;
}

bool kiss_frame_out(iface& out, Packet frame)
{
    // The line can be neither detached nor borrowed between these checks and the queueing of the
    // frame.
    const NoSwitch undisturbed;
    const asy_ax25_dev* line = asy_ax25_dev_of(out);
    if (!line)
        return false;
    if (asy_is_borrowed(*line->master()))
        return if_discard(out, std::move(frame));
    buf_prepend(frame, 1)[0] = type_byte(out, if_param::data);
    return send(out, *line->master(), std::move(frame));
}

if_param_answer kiss_param(iface& ifp, if_param parameter, std::optional<i32> value)
{
    const asy_ax25_dev* line = asy_ax25_dev_of(ifp);
    if (!line)
        return std::nullopt;
    switch (parameter) {
    case if_param::tx_delay:
    case if_param::persist:
    case if_param::slot_time:
    case if_param::tx_tail:
    case if_param::full_duplex:
    case if_param::hardware:
        // These settings go out to the TNC and no copy is kept here, so a query without a value
        // has no answer.
        return value ? send_command(ifp, *line->master(), parameter, *value) : if_param_answer(std::nullopt);
    case if_param::kiss_return:
    case if_param::kiss_return2:
        return send_command(ifp, *line->master(), parameter, value.value_or(0));
    case if_param::dtr:
    case if_param::rts:
    case if_param::speed:
        // These belong to the serial port, which all the KISS ports share, so a change made
        // through one port holds for the others too.
        return asy_port_ioctl(*line->master(), parameter, value);
    default:
        return std::nullopt;
    }
}

void kiss_frame_in(iface* from, Packet frame)
{
    const std::optional<u8> type = buf_pull_byte(frame);
    if (!type || static_cast<if_param>(*type & COMMAND_MASK) != if_param::data)
        return;
    // Four bits are left after the shift, so the number is at most 15 and fits the ports array. A
    // frame for a port without an interface is dropped.
    const unsigned number = *type >> PORT_SHIFT;
    const asy_ax25_dev* line = asy_ax25_dev_of(*from);
    if (iface* port = line ? line->ports[number] : number == 0 ? from : nullptr)
        ax25_frame_in(*port, std::move(frame));
}

}  // namespace zav
