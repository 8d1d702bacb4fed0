#include <algorithm>

#include "ax25/settings.h"
#include "kernel/text.h"
#include "net/if/pool.h"
#include "net/if/tsync/cmd/commands.h"
#include "net/if/tsync/setup.h"
#include "net/inet/ip.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

// clang-format off
enum word : size_t {
    CHANNEL = 1, VECTOR, BASE, DUPLEX, TRANSFER, DMA_CHANNEL, NAME, RECEIVE_SIZE, TRANSMIT_SIZE, SPEED,
    TRANSMIT_CLOCK, RECEIVE_CLOCK, CODING, ADDRESS, BUFFERS,
};
// clang-format on

constexpr u16 LOWEST_BASE = 0x100;
constexpr i32 LEAST_BUFFERS = 4;

bool says(Args args, word which, std::string_view text)
{
    return args.size() > which && txt_equal_nocase(args[which], text);
}

tsync_settings settings_of(Args args)
{
    tsync_settings settings{
        .channel = txt_hex_value(args[CHANNEL]),
        .irq = txt_hex_value(args[VECTOR]),
        .base = txt_hex_value(args[BASE]),
        .half_duplex = says(args, DUPLEX, "hdx"),
        .dma = says(args, TRANSFER, "dma"),
        .receive_size = static_cast<size_t>(std::max(txt_decimal(args[RECEIVE_SIZE]), 0)),
        .receive_buffers = static_cast<u16>(
            std::clamp<i32>(args.size() > BUFFERS ? txt_decimal(args.back()) : 0, LEAST_BUFFERS, UINT16_MAX)),
        .speed = static_cast<u16>(txt_decimal(args[SPEED])),
        .transmit_clock_external = !says(args, TRANSMIT_CLOCK, "int"),
        .receive_clock_external = !says(args, RECEIVE_CLOCK, "int"),
        .nrzi = says(args, CODING, "nrzi"),
    };
    if (settings.dma) {
        const auto receive = static_cast<u8>(txt_hex_value(args[DMA_CHANNEL]));
        settings.dma_receive_channel = receive;
        settings.dma_transmit_channel = settings.half_duplex ? receive : receive == 1 ? 3 : 1;
    }
    return settings;
}

// Full duplex takes both DMA channels.
bool dma_is_taken(const tsync_settings& wanted, const tsync_settings& other)
{
    return wanted.dma && other.dma &&
           (!wanted.half_duplex || !other.half_duplex || wanted.dma_receive_channel == other.dma_receive_channel);
}

// Each of the next three gives the complaint, or nothing if all is well.

std::string check_vacancy(Args args, const tsync_settings& settings)
{
    if (settings.channel >= TSYNC_CHANNELS)
        return txt_printf("tsync_attach error: Channel number %x out of range!\n", settings.channel);
    if (const tsync_dcb* holder = tsync_channels[settings.channel].get())
        return txt_printf("tsync_attach error: Channel %s already attached; interface is %s\n", args[CHANNEL].c_str(),
                          holder->ifp->name.c_str());
    if (if_find_by_name(args[NAME]))
        return txt_printf("Interface %s already exists \n", args[NAME].c_str());
    return {};
}

std::string check_hardware(Args args, const tsync_settings& settings)
{
    const char* name = args[NAME].c_str();
    if (settings.irq == 0 || settings.irq >= PC_IRQ_COUNT)
        return txt_printf("Illegal vector specified: %s\n", args[VECTOR].c_str());
    if (settings.base < LOWEST_BASE)
        return txt_printf("Illegal iobase specified: %s\n", args[BASE].c_str());
    if (!settings.half_duplex && !says(args, DUPLEX, "fdx"))
        return txt_printf("tsync_attach error: Specified %s instead of \"hdx\" or \"fdx\" for interface %s\n",
                          args[DUPLEX].c_str(), name);
    if (!settings.dma && !says(args, TRANSFER, "ints"))
        return txt_printf("tsync_attach error: Specified %s instead of \"dma\" or \"ints\" for interface %s\n",
                          args[TRANSFER].c_str(), name);
    if (const u16 dma = txt_hex_value(args[DMA_CHANNEL]); settings.dma && dma != 1 && dma != 3)
        return txt_printf("tsync_attach error: Specified dma channel: %d instead of 1 or 3 for interface %s\n", dma,
                          name);
    for (const HeapPtr<tsync_dcb>& other : tsync_channels) {
        if (other && dma_is_taken(settings, other->settings))
            return txt_printf("tsync_attach error: dma channel in use by interface %s\n", other->ifp->name.c_str());
    }
    return {};
}

std::string check_sizes(Args args, const tsync_settings& settings)
{
    const char* name = args[NAME].c_str();
    // By DMA a frame is sent from one buffer and received into another, each within a page.
    const i32 largest = settings.dma ? static_cast<i32>(IF_POOL_DMA_LARGEST) : UINT16_MAX;
    if (settings.receive_size == 0 || settings.receive_size > static_cast<size_t>(largest))
        return txt_printf("tsync_attach error: Receive buffer size error %s, interface %s\n",
                          args[RECEIVE_SIZE].c_str(), name);
    if (const i32 size = txt_decimal(args[TRANSMIT_SIZE]); size <= TSYNC_HEADER_ROOM || size > largest)
        return txt_printf("tsync_attach error: Transmit buffer size error %s, interface %s\n",
                          args[TRANSMIT_SIZE].c_str(), name);
    if (settings.speed == 0)
        return txt_printf("tsync_attach error: Speed error %s, interface %s\n", args[SPEED].c_str(), name);
    return {};
}

// Nothing if the channel is now attached.
std::string complaint_of(tsync_outcome outcome, const tsync_settings& settings, const char* name)
{
    const auto no_memory = [name](const std::string& what) {
        return txt_printf("tsync_attach error: no memory for %s, interface %s\n", what.c_str(), name);
    };
    switch (outcome) {
    case tsync_outcome::no_interface:
        return no_memory("interface struct, size of sizeof(struct iface)");
    case tsync_outcome::no_dcb:
        return no_memory("device control block structure, size of sizeof(DCB)");
    case tsync_outcome::no_buffer:
        return no_memory(txt_printf("receive buffer, size %zx bytes", settings.receive_size));
    case tsync_outcome::no_processes:
        return "No space!!\n";
    case tsync_outcome::no_card:
        return "SEMBROTIX hardware unavailable or malfunctioning...\n";
    case tsync_outcome::attached:
        break;
    }
    return {};
}

std::string check(Args args, const tsync_settings& settings)
{
    for (const auto one : {check_vacancy, check_hardware, check_sizes}) {
        if (std::string complaint = one(args, settings); !complaint.empty())
            return complaint;
    }
    return {};
}

std::string attach(Args args)
{
    const tsync_settings settings = settings_of(args);
    if (std::string complaint = check(args, settings); !complaint.empty())
        return complaint;
    const u32 address = args.size() > ADDRESS ? dns_name_to_addr(args[ADDRESS]) : ip_host_addr;
    if (address == 0)
        return "IP address field missing, and ip address not set\n";
    // The look-up may have waited, while somebody else attached.
    if (std::string complaint = check(args, settings); !complaint.empty())
        return complaint;
    if (ax25_mycall.bytes[0] == 0)
        return "tsync_attach error: mycall not set\n";

    const auto mtu = static_cast<u16>(txt_decimal(args[TRANSMIT_SIZE]) - TSYNC_HEADER_ROOM);
    return complaint_of(tsync_open(settings, args[NAME], address, mtu), settings, args[NAME].c_str());
}

}  // namespace

int tsync_attach(Args args)
{
    if (args.size() <= SPEED) {
        sock_out_printf("tsync_attach: too few arguments (%zu) \n"
                        "tsync <chan> <vec> <iobase> <hdx|fdx> <dma|ints> <rx dmachan>\n"
                        "      <name> <rxsize> <txsize> <speed> [txclk] [rxclk] [nrz|nrzi] \n"
                        "      [ipaddr] [#rxbufs]\n",
                        args.size());
        return 1;
    }
    if (const std::string complaint = attach(args); !complaint.empty()) {
        sock_out_string(complaint);
        return -1;
    }
    proc_yield();
    return 0;
}

}  // namespace zav
