#include "console/interpreter.h"

#include "console/cmd/commands.h"
#include "console/settings.h"
#include "kernel/log.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"

namespace zav {

int cmd_cls(Args /*args*/)
{
    pc_console_clear();
    return 0;
}

int cmd_exit(Args /*args*/)
{
    if (!session_is_operator() || proc_current->fetch_depth > 0)
        return -2;
    console_exit();
}

int cmd_help(Args /*args*/)
{
    constexpr size_t names_per_line = 5;
    const cmd_table<session*> named = main_commands.subspan(1);
    std::string text = "Main commands:\n";
    for (size_t first = 0; first < named.size(); first += names_per_line) {
        for (size_t i = first; i < first + names_per_line; ++i)
            text += txt_printf("%-15s", i < named.size() ? named[i].name : "");
        text += '\n';
    }
    sock_out_string(text);
    return 0;
}

int cmd_log(Args args)
{
    if (args.size() < 2) {
        sock_out_string(log_file_name().empty() ? "Logging off\n" : "Logging to " + log_file_name() + '\n');
        return 0;
    }
    log_write("ZAV log closed");
    log_close();
    if (args[1] == "stop")
        return 0;
    if (!log_open(args[1])) {
        sock_out_printf("Can't open %s: %s\n", args[1].c_str(), pc_error_text().c_str());
        return 1;
    }
    log_write("ZAV v%s was started at %s\n", VERSION_TEXT, pc_time_text(start_time).c_str());
    log_write("ZAV load information: CS=0x%04x DS=0x%04x", pc_load_info().code, pc_load_info().data);
    return 0;
}

int cmd_source(Args args)
{
    return console_source(args[1]) ? 0 : 1;
}

}  // namespace zav
