// The mailbox's command table. The order of its rows decides what an abbreviation means.

#include "ax25/cmd/commands.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/forward.h"

namespace zav {

namespace {

// clang-format off
constexpr cmd_entry<mbx&> MAILBOX_COMMANDS[] = {
    {"", mbxcmd_next},
    {"?", mbxcmd_help},
    {"area", mbxcmd_area},
    {"bye", mbxcmd_bye},
    {"connect", mbxcmd_connect},
    {"download", mbxcmd_download, 0, 2, "D[U] filename"},
    {"escape", mbxcmd_escape},
    {"finger", mbxcmd_finger},
    {"help", mbxcmd_help},
    {"info", mbxcmd_help},
    {"jheard", cmd_ax25_heard},
    {"kill", mbxcmd_kill, 0, 2, "K numbers"},
    {"list", mbxcmd_list},
    {"mbusers", cmd_mbox_status},
    {"operator", mbxcmd_operator},
    {"ports", mbxcmd_ports},
    {"read", mbxcmd_read, 0, 2, "R numbers"},
    {"send", mbxcmd_send},
    {"telnet", mbxcmd_telnet, 0, 2, "T hostname"},
    {"upload", mbxcmd_upload, 0, 2, "U filename"},
    {"verbose", mbxcmd_read, 0, 2, "V numbers"},
    {"what", mbxcmd_what},
    {"xpert", mbxcmd_xpert},
    {"zap", mbxcmd_zap, 0, 2, "Z filename"},
    {"[", mbxcmd_sid},
    {"f>", mbxcmd_fwd_reverse},
    {"@", mbxcmd_sysop},
    {"***", mbxcmd_linked},
};
// clang-format on

}  // namespace

const cmd_table<mbx&> mbx_commands = MAILBOX_COMMANDS;

}  // namespace zav
