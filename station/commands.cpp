// The main command table. The order of its rows decides what an abbreviation means.

#include "apps/finger/cmd/commands.h"
#include "apps/callbook/cmd/commands.h"
#include "apps/ftp/cmd/commands.h"
#include "apps/hop/cmd/commands.h"
#include "apps/remote/cmd/commands.h"
#include "apps/rmtcfg/cmd/commands.h"
#include "apps/telnet/cmd/commands.h"
#include "apps/tip/cmd/commands.h"
#include "ax25/cmd/commands.h"
#include "console/cmd/commands.h"
#include "console/interpreter.h"
#include "kernel/cmd/commands.h"
#include "mail/mailbox/cmd/commands.h"
#include "mail/pop/cmd/commands.h"
#include "mail/smtp/cmd/commands.h"
#include "net/if/asy/cmd/commands.h"
#include "net/if/cmd/commands.h"
#include "net/if/ipc/cmd/commands.h"
#include "net/if/tsync/cmd/commands.h"
#include "net/inet/cmd/commands.h"
#include "net/rip/cmd/commands.h"
#include "net/transport/dns/cmd/commands.h"
#include "net/transport/sock/cmd/commands.h"
#include "net/transport/sock/io.h"
#include "net/transport/tcp/cmd/commands.h"
#include "net/transport/udp/cmd/commands.h"
#include "station/dispatch.h"

namespace zav {

namespace {

int cmd_info(Args /*args*/)
{
    sock_out_printf("ZAV configuration information.   (ZANDUR version 920730)\n"
                    "Containing: %sPOP3client, POP3server,  TCP servers,\n"
                    " RIP, HOP, MAILBOX, and the Pembry modsets\n"
                    "Generic async interface (via 8250/16450/16550)\n"
                    "KISS async interface (via 8250/16450/16550)\n"
                    "FTP Software's PACKET driver interface\n"
                    "IP access control\n",
                    ZAV_WITH_EXTRAS ? "AXIP, " : "");
    return 0;
}

// clang-format off
constexpr cmd_entry<session*> MAIN_COMMANDS[] = {
    {"", cmd_resume},
    {"!", cmd_shell},
    {"abort", cmd_abort},
    {"arp", cmd_arp},
    {"autoroute", cmd_autoroute},
    {"asystat", cmd_asystat},
    {"attach", cmd_attach, 0, 2, "attach <hardware> <hw specific options>"},
    {"attended", cmd_attended},
    {"ax25", cmd_ax25},
    {"bbs", cmd_bbs, 1024},
    {"connect", cmd_connect, 1024, 3, "connect <interface> <callsign>"},
#if ZAV_WITH_EXTRAS
    {"callbook", cmd_callbook},
#endif
    {"cd", cmd_cd},
    {"close", cmd_close},
    {"cls", cmd_cls},
    {"comm", cmd_comm, 0, 3, "comm <interface> <text-string>"},
    {"disconnect", cmd_close},
    {"dir", cmd_dir, 512},
    {"delete", cmd_delete, 0, 2, "delete <file>"},
    {"detach", cmd_detach, 0, 2, "detach <interface>"},
    {"domain", cmd_domain},
    {"dump", cmd_dump},
    {"echo", cmd_echo},
    {"eol", cmd_eol},
    {"escape", cmd_escape},
    {"exit", cmd_exit},
    {"finger", cmd_finger, 1024, 2, "finger name@host"},
    {"fkey", cmd_fkey},
    {"ftp", cmd_ftp, 2048, 2, "ftp <address>"},
    {"ftype", cmd_ftype},
    {"help", cmd_help},
    {"hop", cmd_hop},
    {"hostname", cmd_hostname},
    {"icmp", cmd_icmp},
    {"ifconfig", cmd_ifconfig},
    {"info", cmd_info},
    {"ip", cmd_ip},
#if ZAV_WITH_EXTRAS
    {"ipcstat", cmd_ipcstat},
#endif
    {"isat", cmd_isat},
    {"kick", cmd_kick},
    {"lock", cmd_lock},
    {"log", cmd_log},
    {"mail", cmd_mail},
    {"mbox", cmd_mbox},
    {"memory", cmd_memory},
    {"mkdir", cmd_mkdir, 0, 2, "mkdir <directory>"},
    {"mode", cmd_mode, 0, 2, "mode <interface>"},
    {"more", cmd_more, 512, 2, "more <filename>"},
    {"motd", cmd_motd},
    {"multitask", cmd_multitask},
    {"param", cmd_param, 0, 2, "param <interface>"},
    {"ping", cmd_ping, 512, 2, "ping <hostid> [<length> [<interval> [incflag]]]"},
    {"popmail", cmd_popmail},
    {"ps", cmd_ps},
    {"pwd", cmd_cd},
    {"record", cmd_record},
    {"remote", cmd_remote, 0, 3, "remote [-p port] [-k key] [-a kickaddr] <address> exit|reset|kick"},
    {"rename", cmd_rename, 0, 3, "rename <oldfile> <newfile>"},
    {"reset", cmd_reset},
    {"rip", cmd_rip},
    {"rmdir", cmd_rmdir, 0, 2, "rmdir <directory>"},
#if ZAV_WITH_EXTRAS
    {"rmtcfg", cmd_rmtcfg},
#endif
    {"route", cmd_route},
    {"session", cmd_session},
    {"shell", cmd_shell},
    {"skick", cmd_skick, 0, 2, "skick <socket#>"},
    {"smtp", cmd_smtp},
    {"socket", cmd_socket},
    {"source", cmd_source, 0, 2, "source <filename>"},
    {"start", cmd_start, 0, 2, "start <servername>"},
    {"stop", cmd_stop, 0, 2, "stop <servername>"},
    {"status", cmd_status},
    {"tcp", cmd_tcp},
    {"tail", cmd_tail, 0, 2, "tail <filename>"},
    {"telnet", cmd_telnet, 1024, 2, "telnet <address>"},
    {"test", cmd_test, 1024},
    {"ttylink", cmd_ttylink, 1024, 2, "ttylink <address>"},
    {"third-party", cmd_third_party},
    {"tip", cmd_tip, 256, 2, "tip <iface (asyc only!)>"},
    {"trace", cmd_trace},
#if ZAV_WITH_TSYNC
    {"tsync_stat", cmd_tsync_stat},
    {"tsydump", cmd_tsydump, 0, 2, "tsydump <channel>"},
#endif
    {"udp", cmd_udp},
    {"upload", cmd_upload},
    {"watch", cmd_watch},
    {"watchdog", cmd_watchdog},
    {"?", cmd_help},
};

constexpr cmd_secret SECRETS[] = {
    {"lock", mask_lock_password},
    {"mbox", mbox_mask_password},
    {"popmail", popmail_mask_password},
    {"remote", remote_mask_keys},
};
// clang-format on

}  // namespace

const cmd_table<session*> main_commands = MAIN_COMMANDS;
const std::span<const cmd_secret> cmd_secrets = SECRETS;

}  // namespace zav
