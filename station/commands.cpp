// The main command table. The order of its rows decides what an abbreviation means.

#include "console/cmd/commands.h"
#include "console/interpreter.h"
#include "kernel/cmd/commands.h"
#include "net/transport/sock/io.h"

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
    {"attended", cmd_attended},
    {"close", cmd_close},
    {"cls", cmd_cls},
    {"disconnect", cmd_close},
    {"delete", cmd_delete, 0, 2, "delete <file>"},
    {"escape", cmd_escape},
    {"exit", cmd_exit},
    {"fkey", cmd_fkey},
    {"help", cmd_help},
    {"hostname", cmd_hostname},
    {"info", cmd_info},
    {"isat", cmd_isat},
    {"kick", cmd_kick},
    {"lock", cmd_lock},
    {"log", cmd_log},
    {"memory", cmd_memory},
    {"motd", cmd_motd},
    {"ps", cmd_ps},
    {"record", cmd_record},
    {"rename", cmd_rename, 0, 3, "rename <oldfile> <newfile>"},
    {"reset", cmd_reset},
    {"session", cmd_session},
    {"source", cmd_source, 0, 2, "source <filename>"},
    {"test", cmd_test, 1024},
    {"third-party", cmd_third_party},
    {"upload", cmd_upload},
    {"watch", cmd_watch},
    {"?", cmd_help},
};

constexpr cmd_secret SECRETS[] = {
    {"lock", mask_lock_password},
};
// clang-format on

}  // namespace

const cmd_table<session*> main_commands = MAIN_COMMANDS;
const std::span<const cmd_secret> cmd_secrets = SECRETS;

}  // namespace zav
