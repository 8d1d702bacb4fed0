// The program: it reads the command line, boots the station, runs the start-up file and serves the console.

#include <cstdlib>

#include "console/interpreter.h"
#include "kernel/options.h"
#include "kernel/path.h"
#include "kernel/text.h"
#include "platform/system.h"
#include "station/boot.h"

namespace zav {

namespace {

// The console takes two, and a socket's number has 15 bits.
constexpr int FEWEST_SOCKETS = 2;
constexpr int MOST_SOCKETS = INT16_MAX - SOCK_FIRST;

[[noreturn]] void refuse_to_start(const std::string& reason)
{
    pc_complain("zav: " + reason);
    pc_exit(EXIT_FAILURE);
}

size_t socket_count(const std::string& text)
{
    const int count = txt_decimal(text);
    if (count < FEWEST_SOCKETS || count > MOST_SOCKETS || text != std::to_string(count))
        refuse_to_start(
            txt_printf("-s %s: the number of sockets must be %d to %d", text.c_str(), FEWEST_SOCKETS, MOST_SOCKETS));
    return count;
}

boot_options apply(const scanned_options& scan)
{
    if (!scan.complaints.empty())
        pc_complain(txt_strip_line_end(scan.complaints));
    boot_options boot;
    for (const option& given : scan.options) {
        if (given.letter == 's')
            boot.sockets = socket_count(given.argument);
        else if (given.letter == 'd')
            path_set_root(given.argument);
        else if (given.letter == 'b')
            boot.console.plain_stream = true;
        else if (given.letter == 'v')
            console_verbose = true;
    }
    return boot;
}

[[noreturn]] void run(std::span<const std::string> words)
{
    const scanned_options scan = getopt(words, "s:d:bv");
    const boot_options boot = apply(scan);
    if (const std::optional<std::string> fault = station_plug_devices())
        refuse_to_start(*fault);

    pc_power_on();
    station_boot(boot);
    console_run_startup(scan.operands.empty() ? std::nullopt : std::optional(scan.operands[0]));
    console_main_loop();
}

}  // namespace

}  // namespace zav

int main(int argc, char** argv)
{
    zav::pc_hold_standard_streams();
    zav::pc_remember_command_line(argv);
    const std::vector<std::string> words(argv, argv + argc);
    zav::run(words);
}
