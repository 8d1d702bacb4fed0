// The `status` command: the program, its time, the station's state, and the files that are open.
#include "console/cmd/commands.h"
#include "console/settings.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "platform/open_files.h"
#include "platform/system.h"

namespace zav {
namespace {

void show_elapsed_time()
{
    constexpr int minute = 60;
    constexpr int hour = 60 * minute;
    constexpr int day = 24 * hour;
    const int seconds = static_cast<int>(pc_clock_secs());
    sock_out_printf("Elapsed time => %d days:%02d hours:%02d minutes:%02d seconds.\n\n", seconds / day,
                    seconds % day / hour, seconds % hour / minute, seconds % minute);
}

// The host has one file tree, which passes for drive C, and every open file has one handle.
void show_open_file(const open_file& file)
{
    const size_t dot = std::min(file.name.rfind('.'), file.name.size());
    const std::string extension = file.name.substr(std::min(dot + 1, file.name.size()));
    const char* access = !file.writable ? "r" : file.readable ? "rw" : "w";
    sock_out_printf("%-8.8s.%-3.3s %8lld %8lld   1 %-3s%04X drive C: %s   [%s]\n", file.name.substr(0, dot).c_str(),
                    extension.c_str(), static_cast<long long>(file.size), static_cast<long long>(file.position), access,
                    pc_load_info().psp, file.on_network ? "(network) " : "", txt_lower(pc_program_name()).c_str());
}

void console_openfiles()
{
    const std::vector<open_file> files = pc_open_files();
    if (files.empty())
        return;
    sock_out_string("\n                 Table of Open Files.\n"
                    "Name           length   offset hnd acc PSP device  type/owner\n");
    for (const open_file& file : files)
        show_open_file(file);
}

}  // namespace

int cmd_status(Args)
{
    const load_info load = pc_load_info();
    sock_out_printf("VORN Internet Protocol Package, v%s\n%s\n\n", VERSION_TEXT, VERSION_NOTE);
    sock_out_printf("ZAV load information:   Code Segment = %04x - Data Segment = %04x\n\n", load.code, load.data);
    sock_out_printf("The system time is %s\n", pc_time_text().c_str());
    sock_out_printf("ZAV was started on %s\n\n", pc_time_text(start_time).c_str());
    show_elapsed_time();
    sock_out_printf("The station is currently %sttended.\n", attended_flag ? "A" : "Una");
    sock_out_string("The 'Message Of The Day' is " + (motd_text.empty() ? "not set!\n" : '\n' + motd_text));
    console_openfiles();
    return 0;
}

}  // namespace zav
