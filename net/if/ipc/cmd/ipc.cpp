#include "ax25/frame.h"
#include "kernel/text.h"
#include "net/if/ipc/channel.h"
#include "net/if/ipc/cmd/commands.h"
#include "net/inet/ip.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

enum { ARG_IRQ = 1, ARG_PEER, ARG_NAME, ARG_MODE, ARG_BASE, ARG_PORT, ARG_QUEUE_LIMIT, ARG_BUFFERS, ARG_ADDRESS };

u16 number_or(Args args, size_t index, u16 fallback)
{
    return index < args.size() ? static_cast<u16>(txt_decimal(args[index])) : fallback;
}

ipc_card card_of(Args args)
{
    ipc_card card{.irq = txt_hex_value(args[ARG_IRQ])};
    if (args.size() > ARG_BASE)
        card.window_base = addr_hex_value(txt_join(txt_split(args[ARG_BASE], ":"), ""));
    card.control_port = number_or(args, ARG_PORT, card.control_port);
    return card;
}

ipc_processor peer_of(Args args)
{
    return txt_equal_nocase(args[ARG_PEER], "mc") ? ipc_processor::mc : ipc_processor::dc;
}

// Empty if the channel can be attached.
std::string objection(Args args, const ipc_card& card, u32 address)
{
    const std::string hint = "Try 'mc' for QUORVILE Main Card or 'dc' for Daughter Card.\n";
    const std::string peer = txt_lower(args[ARG_PEER]);
    const std::string mode = txt_lower(args[ARG_MODE]);
    if (peer == "pc")
        return "ipc_attach err: processor id " + args[ARG_PEER] + " is LOCAL!!!\r\n" + hint;
    if (peer != "mc" && peer != "dc")
        return "ipc_attach err: unknown processor id " + args[ARG_PEER] + "\r\n" + hint;
    if (if_find_by_name(args[ARG_NAME]))
        return "Interface " + args[ARG_NAME] + " already exists \r\n";
    if (address == 0)
        return "IP address field missing, and ip address not set\n";
    if (!ipc_window_base_valid(card.window_base))
        return txt_printf("Bad IPC base address specified: %x\n", card.window_base);
    if (card.control_port == 0)
        return "Illegal Control Port address specified: " + args[ARG_PORT] + '\n';
    if (const HeapPtr<DCB>& holder = ipc_channels[static_cast<size_t>(peer_of(args))])
        return "ipc_attach error: IPC channel already attached; interface is " + holder->ifp->name + '\n';
    if (mode != "ax25" && mode != "ipc")
        return "Illegal mode specification: " + args[ARG_MODE] + '\n';
    if (!ipc_card_in_use() && card.irq >= PC_IRQ_COUNT)
        return txt_printf("ipc_attach err:IRQ %u out of range\n", card.irq);
    return "";
}

// Gives the complaint, if there is one.
std::string attach(Args args, u32 address)
{
    const NoSwitch no_switch;
    const ipc_card card = card_of(args);
    if (std::string complaint = objection(args, card, address); !complaint.empty())
        return complaint;
    HeapPtr<DCB> channel = ipc_channel_new(peer_of(args), card);
    if (!channel)
        return txt_printf("ipc_attach error: no memory for device control block structure, size of %zu, interface %s\n",
                          sizeof(DCB), args[ARG_NAME].c_str());
    channel->queue_limit = number_or(args, ARG_QUEUE_LIMIT, channel->queue_limit);
    channel->pool.target = number_or(args, ARG_BUFFERS, channel->pool.target);

    iface& ifp = if_attach(args[ARG_NAME], address, IPC_MTU);
    ax25_if_setup(ifp);
    if_set_encap(ifp, args[ARG_MODE]);
    ipc_channel_start(std::move(channel), ifp);
    return "";
}

}  // namespace

int ipc_attach(Args args)
{
    const u32 address = args.size() > ARG_ADDRESS ? dns_name_to_addr(args[ARG_ADDRESS]) : ip_host_addr;
    const std::string complaint = attach(args, address);
    sock_out_string(complaint);
    return complaint.empty() ? 0 : -1;
}

int cmd_ipcstat(Args /*args*/)
{
    std::string text = "\n          QUORVILE Switch Inter-Processor Comm Channel Statistics\n\n"
                       "Name/To   RxPacks   RxNoBufs   TxPacks    TxFlush   IntCnt    TxqDepth  RxAvail\n"
                       "-------  ---------  --------  ---------  --------  ---------  --------  -------\n";
    for (const HeapPtr<DCB>& c : ipc_channels) {
        if (c)
            text += txt_printf("%4s/%2s  %9u  %8u  %9u  %8u  %9u  %8u  %7zu\n", c->ifp->name.c_str(),
                               c->peer == ipc_processor::mc ? "MC" : "DC", c->RxPacks, c->RxNoBufs, c->TxPacks,
                               c->TxFlush, c->IntCnt, c->queue_limit, if_pool_count(c->pool));
    }
    sock_out_string(text + " \r\n");
    return 0;
}

}  // namespace zav
