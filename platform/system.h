// The machine as a whole: switching it on and off, restarting it, the watchdog, and what the host tells of itself.
// The terminal is put back on every way out, a crash included.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

// Keeps the command line and the directory for pc_reboot.
void pc_remember_command_line(char** argv);

// Puts the null device in the place of a standard stream that is closed, lest a file become the console.
void pc_hold_standard_streams();

// Starts the tick and takes over the host's signals. Not for a machine whose clock is stopped.
void pc_power_on();

// True once the host has asked the program to end.
bool pc_stop_requested();

[[noreturn]] void pc_exit(int status);
// Runs the program afresh, with the same command line.
[[noreturn]] void pc_reboot();

// For what must be said before there is a console: a line on the host's standard error.
void pc_complain(std::string_view line);

// While the watchdog is on, the tick counts down and restarts the machine at zero. Every proc_wait reloads it.
extern std::atomic<bool> pc_watchdog;
extern std::atomic<int> pc_watchdog_count;
extern int pc_watchdog_reload;

inline void pc_watchdog_feed()
{
    pc_watchdog_count.store(pc_watchdog_reload, std::memory_order_relaxed);
}

// The deepest use, in 16-bit words, of the stack on which the tick and the host's signals are taken.
size_t proc_intstk_used();

// Sixteen bits each of where the program's parts were loaded, and of its identity on the host.
struct load_info {
    u16 code;
    u16 data;
    u16 stack;
    u16 psp;
};
load_info pc_load_info();

std::optional<std::string> pc_environment(const char* name);

// A number below `bound`, from a generator that a test can make repeatable.
u32 pc_random(u32 bound);
void pc_random_seed(u64 seed);
// A number below `bound` that nobody can predict.
u32 pc_random_secure(u32 bound);

}  // namespace zav
