/*
 * Carries out the operator's two attach commands. One makes a serial port into an interface. The
 * other adds a further KISS port to an AX.25 line that is already attached. Each checks its words
 * first and tells the operator what is wrong, then builds the interface with task switching held
 * off, so that no other process meets one whose slots are half filled. The result is 0 on success
 * and -1 on refusal.
 */
#include <algorithm>

#include "console/lookup.h"
#include "kernel/text.h"
#include "net/if/asy/cmd/commands.h"
#include "net/if/asy/kiss.h"
#include "net/if/asy/line.h"
#include "net/inet/ip.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

// Positions in the argument list. OPTIONS and KISS_MTU may be absent, so args.size() is compared
// before either is read.
enum asy_word { ADDRESS = 1, VECTOR, MODE, LABEL, BUFFERS, MTU, SPEED, OPTIONS };
enum kiss_word { KISS_LINE = 1, KISS_PORT, KISS_LABEL, KISS_MTU };

std::optional<asy_mode> mode_by_name(std::string_view name)
{
    if (txt_equal_nocase(name, "ax25"))
        return asy_mode::ax25;
    if (txt_equal_nocase(name, "raw"))
        return asy_mode::raw;
    return std::nullopt;
}

asy_settings settings_of(Args args)
{
    return {
        .base = txt_hex_value(args[ADDRESS]),
        .irq = static_cast<unsigned>(txt_decimal(args[VECTOR])),
        .chain = args[VECTOR].find('c') != std::string::npos,
        .force_fifo = args.size() > OPTIONS && args[OPTIONS].find('f') != std::string::npos,
    };
}

// Null if memory is short. Nobody else runs meanwhile, so nobody takes the port or sees half an interface.
iface* attach_line(Args args, asy_mode mode, unsigned port)
{
    const NoSwitch undisturbed;
    // The ring gets at least one byte, since the port code takes its indices modulo the ring's
    // size: a request for 0 or -5 becomes 1.
    HeapBytes ring = HeapBytes::make(std::clamp<i32>(txt_decimal(args[BUFFERS]), 1, MEM_LARGEST));
    if (!ring)
        return nullptr;
    iface& ifp = if_attach(args[LABEL], ip_host_addr, static_cast<u16>(txt_decimal(args[MTU])));
    ifp.device = port;
    if (asy_line_setup(ifp, mode, settings_of(args), std::move(ring)))
        return &ifp;
    // Even a setup that fails has claimed the port and its IRQ vector, so the interface has to be
    // detached and not merely forgotten.
    if_detach(ifp);
    return nullptr;
}

// Tells the operator the reason for a refusal. The range test has to precede the look into
// line.ports, which has no element for -1 or 16.
bool kiss_port_is_free(const asy_ax25_dev& line, i32 port)
{
    const char* name = line.master()->name.c_str();
    if (port == 0)
        sock_out_printf("Port 0 automatically assigned to interface %s\n", name);
    else if (port < 0 || port >= i32{KISS_PORTS})
        sock_out_printf("Ports 1 to 15 only\n");
    else if (line.ports[port])
        sock_out_printf("Port %d already allocated on interface %s\n", port, name);
    else
        return true;
    return false;
}

}  // namespace

int asy_attach(Args args)
{
    if (!lookup_name_is_free(args[LABEL]))
        return -1;
    // The first port without an interface is taken; its index becomes the interface's device
    // number.
    const auto port = std::ranges::find(asy_ports, nullptr, &asy::ifp);
    if (port == asy_ports.end()) {
        sock_out_printf("Too many async controllers\n");
        return -1;
    }
    const std::optional<asy_mode> mode = mode_by_name(args[MODE]);
    if (!mode) {
        sock_out_printf("Mode %s unknown for interface %s\n", args[MODE].c_str(), args[LABEL].c_str());
        return -1;
    }
    if (!attach_line(args, *mode, static_cast<unsigned>(port - asy_ports.begin()))) {
        sock_out_printf("No space!!\n");
        return -1;
    }
    if (const i32 speed = txt_decimal(args[SPEED]); !asy_set_speed(*port, speed) && speed > 0)
        sock_out_printf("%u\n", port->speed);
    return 0;
}

int kiss_attach(Args args)
{
    const iface* master = lookup_interface(args[KISS_LINE]);
    if (!master)
        return -1;
    const asy_ax25_dev* line = asy_ax25_dev_of(*master);
    // A further KISS port also leads to its line, so the comparison with master() is what keeps
    // one KISS port from being attached to another.
    if (!line || line->master() != master || master->type != link_type::ax25) {
        sock_out_printf("Interface %s not asy port\n", master->name.c_str());
        return -1;
    }
    const i32 port = txt_decimal(args[KISS_PORT]);
    if (!lookup_name_is_free(args[KISS_LABEL]) || !kiss_port_is_free(*line, port))
        return -1;

    const NoSwitch undisturbed;
    const u16 mtu = args.size() > KISS_MTU ? static_cast<u16>(txt_decimal(args[KISS_MTU])) : master->mtu;
    kiss_port_setup(if_attach(args[KISS_LABEL], master->address, mtu), *master, port);
    return 0;
}

}  // namespace zav
