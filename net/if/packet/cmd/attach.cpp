#include "console/lookup.h"
#include "kernel/text.h"
#include "net/if/ether.h"
#include "net/if/packet/cmd/commands.h"
#include "net/if/packet/pktdrv.h"
#include "net/inet/ip.h"
#include "net/transport/sock/io.h"
#include "platform/packet_driver.h"

namespace zav {

namespace {

enum { ARG_INTERRUPT = 1, ARG_LABEL, ARG_BUFFERS, ARG_MTU, ARG_ADDRESS };

bool can_attach(u16 interrupt, const std::string& label)
{
    if (!pktdrv_slot_is_free()) {
        sock_out_printf("Too many packet drivers\n");
        return false;
    }
    if (!lookup_name_is_free(label))
        return false;
    const std::optional<u16> driver_class = pktdrv_driver_info(interrupt);
    if (!driver_class) {
        sock_out_printf("No packet driver loaded at int 0x%x\n", interrupt);
        return false;
    }
    if (!pktdrv_class_supported(*driver_class)) {
        sock_out_printf("Packet driver has unsupported class %u\n", *driver_class);
        return false;
    }
    // A driver hands each frame to one receiver, and the first has claimed them all.
    if (const iface* holder = pktdrv_holder(interrupt)) {
        sock_out_printf("Packet driver at int 0x%x already attached; interface is %s\n", interrupt,
                        holder->name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int packet_attach(Args args)
{
    // The address first: while its name is looked up, another process may attach something.
    std::optional<u32> address;
    if (args.size() > ARG_ADDRESS && !(address = lookup_host(args[ARG_ADDRESS])))
        return -1;
    const u16 interrupt = txt_hex_value(args[ARG_INTERRUPT]);
    if (!can_attach(interrupt, args[ARG_LABEL]))
        return -1;

    iface& ifp = if_attach(args[ARG_LABEL], ip_host_addr, static_cast<u16>(txt_decimal(args[ARG_MTU])));
    pktdrv_start(ifp, interrupt);
    ifp.address = address.value_or(ifp.address);
    if (ifp.type == link_type::ethernet && ether_addr_is_group(ether_addr_from(ifp.hwaddr))) {
        sock_out_printf("Warning! Interface '%s' has a multicast address: (%s)\n", ifp.name.c_str(),
                        ether_addr_text(ifp.hwaddr).c_str());
    }
    return 0;
}

}  // namespace zav
