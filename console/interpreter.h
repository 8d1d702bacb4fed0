// The command interpreter: the main table, command files, the "net> " loop, and the orderly end of the program.
// A line that is shown or logged goes through console_mask_secrets first.
#pragma once

#include "console/parser.h"
#include "console/session.h"

namespace zav {

struct console_options;

// Filled by station/. The handlers' extra is the session to which `close`, `record` and their like default.
extern const cmd_table<session*> main_commands;

int console_run_line(std::string_view line, session* target = nullptr);

// A main command whose line can carry a password or key.
struct cmd_secret {
    const char* command;
    void (*mask)(std::span<std::string> words);  // puts "*" in the secret's place
};

// Filled by station/.
extern const std::span<const cmd_secret> cmd_secrets;

// The line without its line end, and with "*" for any password or key in it.
std::string console_mask_secrets(std::string_view line);

// Option -v: each line of a command file is shown before it runs.
extern bool console_verbose;
extern bool startup_done;
extern bool exiting_flag;

// Runs the named start-up file, or the default one.
void console_run_startup(const std::optional<std::string>& name);
// False if the file cannot be read.
bool console_source(const std::string& name);

[[noreturn]] void console_main_loop();

// The steps of a shutdown, filled by station/: before the other processes get their last turns, after that (these
// may wait a while for what is still going out), and when the machine stops.
extern const std::span<void (*const)()> exit_warning_hooks;
extern const std::span<void (*const)()> exit_closing_hooks;
extern const std::span<void (*const)()> pc_exit_hooks;

// Takes the terminal and the clock's tick.
void pc_io_start(const console_options& options);
// Stops the devices and gives the terminal back; pc_exit or pc_reboot follows.
void pc_io_stop();
// Only one shutdown runs: a later call waits for the first to end the program.
[[noreturn]] void console_exit();
// The tick hook that shuts down, in a process of its own, when the host has asked for it.
void console_exit_if_asked();

}  // namespace zav
