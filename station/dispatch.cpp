#include "station/dispatch.h"

#include "apps/echo/cmd/commands.h"
#include "apps/finger/cmd/commands.h"
#include "apps/ftp/cmd/commands.h"
#include "apps/remote/cmd/commands.h"
#include "apps/rmtcfg/cmd/commands.h"
#include "apps/telnet/cmd/commands.h"
#include "ax25/cmd/commands.h"
#include "mail/mailbox/cmd/commands.h"
#include "mail/pop/cmd/commands.h"
#include "mail/smtp/cmd/commands.h"
#include "net/if/asy/cmd/commands.h"
#include "net/if/ipc/cmd/commands.h"
#include "net/if/packet/cmd/commands.h"
#include "net/if/tsync/cmd/commands.h"
#include "net/rip/cmd/commands.h"

namespace zav {

namespace {

// clang-format off
constexpr cmd_entry<> DRIVERS[] = {
    {"asy", asy_attach, 0, 8, "attach asy <address> <vector> slip|ax25|raw <label> <buffers> <mtu> <speed> [options]"},
    {"kiss", kiss_attach, 0, 4, "attach kiss <asy_interface_label> <port> <label> [mtu]"},
    {"packet", packet_attach, 0, 5, "attach packet <int#> <label> <buffers> <mtu> [ip_addr]"},
#if ZAV_WITH_TSYNC
    {"tsync", tsync_attach, 0, 11, "attach tsync <chan> <vec> <iobase> <hdx|fdx> <dma|ints> <rxdmachan> <name> "
                                   "<rxsize> <txsize> <speed> [txclk] [rxclk] [nrz|nrzi] [ipaddr] [#rxbufs]"},
#endif
#if ZAV_WITH_EXTRAS
    {"ipc", ipc_attach, 0, 5, "attach ipc <vector> <processor (dc|mc)> <name> <mode> [base addr] [ctl addr] "
                              "[txQdepth] [rxbufs] [ip addr]\r\n"},
    {"axip", axip_attach, 0, 4, "attach axip <name> <mtu> <remote-hostid> [callsign]"},
#endif
};

constexpr cmd_entry<> SERVER_STARTS[] = {
    {"ax25", start_ax25, 256},
    {"discard", start_discard, 256},
    {"echo", start_echo, 256},
    {"finger", start_finger, 256},
    {"ftp", start_ftp, 256},
    {"pop3", start_pop3, 2048},
    {"rip", start_rip},
#if ZAV_WITH_EXTRAS
    {"rmtcfg", start_rmtcfg, 256},
#endif
    {"smtp", start_smtp, 512},
    {"telnet", start_telnet, 256},
    {"tip", start_tip, 256, 2, "start tip <interface>"},
    {"ttylink", start_ttylink, 256},
    {"remote", start_remote, 1024},
};

constexpr cmd_entry<> SERVER_STOPS[] = {
    {"ax25", stop_ax25},
    {"discard", stop_discard},
    {"echo", stop_echo},
    {"finger", stop_finger},
    {"ftp", stop_ftp},
    {"pop3", stop_pop3},
    {"rip", stop_rip},
#if ZAV_WITH_EXTRAS
    {"rmtcfg", stop_rmtcfg},
#endif
    {"smtp", stop_smtp},
    {"telnet", stop_telnet},
    {"tip", stop_tip, 0, 2, "stop tip <interface>"},
    {"ttylink", stop_ttylink},
    {"remote", stop_remote},
};
// clang-format on

}  // namespace

int cmd_attach(Args args)
{
    return parse_subcommand(DRIVERS, args);
}

int cmd_start(Args args)
{
    return parse_subcommand(SERVER_STARTS, args);
}

int cmd_stop(Args args)
{
    return parse_subcommand(SERVER_STOPS, args);
}

}  // namespace zav
