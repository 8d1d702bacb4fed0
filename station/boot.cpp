#include "station/boot.h"

#include "console/display.h"
#include "console/interpreter.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "kernel/path.h"
#include "net/if/input.h"
#include "net/inet/forward.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/packet_driver.h"
#include "platform/switch_card.h"
#include "platform/tsync_card.h"
#include "platform/uart.h"

namespace zav {

namespace {

struct standing_process {
    const char* name;
    size_t stack_words;
    void (*body)();
};

// clang-format off
constexpr machine_keyword MACHINE_KEYWORDS[] = {
    {"memory", pc_memory_plug},
    {"packet", pc_packet_plug},
    {"uart", pc_uart_plug},
#if ZAV_WITH_TSYNC
    {"tsync", pc_tsync_plug},
#endif
#if ZAV_WITH_EXTRAS
    {"ipc", pc_switch_card_plug},
#endif
};

constexpr standing_process STANDING_PROCESSES[] = {
    {"killer", 1024, killer},
    {"timer", 2048, timer_process},
    {"network", 2048, network_process},
    {"keyboard", 256, keyboard_process},
    {"gcollect", 256, gcollect},
};
// clang-format on

constexpr size_t DISPLAY_STACK = 250;

}  // namespace

std::optional<std::string> station_plug_devices()
{
    return machine_load(path_root(), MACHINE_KEYWORDS);
}

void station_boot(const boot_options& options)
{
    start_time = pc_calendar_now();
    pc_io_start(options.console);
    sock_table_alloc(options.sockets);
    proc_init_main("cmdintrp");
    if_init(ip_tunnel_send);

    session_console = session_create("command interpreter", session_type::command).release();
    session_last = session_console;
    display_proc = proc_create("display", DISPLAY_STACK, display_process);
    sock_out_printf("VORN ZAV version %s\n%s\n", VERSION_TEXT, VERSION_NOTE);

    for (const standing_process& process : STANDING_PROCESSES)
        proc_create(process.name, process.stack_words, process.body);
}

}  // namespace zav
