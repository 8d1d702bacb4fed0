#include "console/interpreter.h"

#include <algorithm>
#include <functional>

#include "console/display.h"
#include "console/keyboard.h"
#include "kernel/log.h"
#include "kernel/path.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/system.h"

namespace zav {

bool console_verbose = false;
bool startup_done = false;
bool exiting_flag = false;

namespace {

constexpr size_t LONGEST_TYPED_LINE = 256;
constexpr int LAST_TURNS = 100;
constexpr size_t SHUTDOWN_STACK = 512;

// Marks a file as being run by this process, so that it cannot come to include itself.
class Sourcing {
public:
    explicit Sourcing(const std::string& name) : entry_(proc_current, name) { under_way.push_back(entry_); }
    Sourcing(const Sourcing&) = delete;
    Sourcing& operator=(const Sourcing&) = delete;
    ~Sourcing() { under_way.erase(std::ranges::find(under_way, entry_)); }

    bool again() const { return std::ranges::count(under_way, entry_) > 1; }

private:
    using Entry = std::pair<const proc*, std::string>;
    static inline std::vector<Entry> under_way;
    Entry entry_;
};

void run_file(File& file, const std::function<void(int number, const std::string& line)>& report_failure)
{
    for (int number = 1; const std::optional<std::string> line = file.read_line(); ++number) {
        if (console_verbose)
            sock_out_printf("%s\n", console_mask_secrets(*line).c_str());
        if (console_run_line(*line) != 0)
            report_failure(number, console_mask_secrets(*line));
    }
}

}  // namespace

int console_run_line(std::string_view line, session* target)
{
    return parse_run_line<session*>(main_commands, "Unknown command; type \"?\" for list", line, target);
}

std::string console_mask_secrets(std::string_view line)
{
    line = txt_strip_line_end(line);
    // A line that is commented out holds its password all the same.
    const std::string_view lead = line.substr(0, line.find_first_not_of("# \t"));
    const std::vector<std::string> words = parse_split(line.substr(lead.size())).words;
    const cmd_entry<session*>* command = parse_find(main_commands, words.empty() ? "" : words[0]);

    std::vector<std::string> masked = words;
    for (const cmd_secret& secret : cmd_secrets) {
        if (command && std::string_view(command->name) == secret.command)
            secret.mask(masked);
    }
    return masked == words ? std::string(line) : std::string(lead) + txt_join(masked);
}

void console_run_startup(const std::optional<std::string>& name)
{
    const std::string path = name.value_or(path_file_name(station_file::startup));
    const Sourcing sourcing(path);
    if (File file = File::open(path, file_mode::read))
        run_file(file, [](int, const std::string& line) { sock_out_printf("input line: %s\n", line.c_str()); });
    else
        sock_out_printf("Can't read %sconfig file %s: %s\n", name ? "" : "default ", path.c_str(),
                        pc_error_text().c_str());
    startup_done = true;
}

bool console_source(const std::string& name)
{
    const Sourcing sourcing(name);
    File file = File::open(name, file_mode::read);
    if (!file || sourcing.again()) {
        const std::string reason = file ? "it includes itself" : pc_error_text();
        sock_out_printf("Can't read source file %s: %s\n", name.c_str(), reason.c_str());
        return false;
    }
    run_file(file, [&name](int number, const std::string& line) {
        sock_out_printf("*** file \"%s\", line %d: %s\n\n", name.c_str(), number, line.c_str());
    });
    return true;
}

void console_main_loop()
{
    for (;;) {
        sock_stdio_set(*proc_current, session_console->keyboard, session_console->screen);
        sock_out_string(console_lock.locked ? "Enter password to unlock: " : "net> ");
        sock_flush_out(session_console->screen);
        if (const std::optional<std::string> line = sock_read_line(session_console->keyboard, LONGEST_TYPED_LINE))
            console_run_line(*line, session_last);
    }
}

void pc_io_start(const console_options& options)
{
    pc_console_open(options, pc_kbd_poll);
    pc_timer_hook(pc_tick);
}

void pc_io_stop()
{
    const NoSwitch no_switch;
    for (const auto hook : pc_exit_hooks)
        hook();
    display_rest(*session_current);
    pc_console_close();
}

void console_exit()
{
    const std::string stopped_at = pc_time_text();
    if (std::exchange(exiting_flag, true)) {
        for (;;)
            proc_wait(&exiting_flag);
    }
    for (const auto hook : exit_warning_hooks)
        hook();
    for (int turn = 0; turn < LAST_TURNS; ++turn)
        proc_yield();
    for (const auto hook : exit_closing_hooks)
        hook();
    log_write("ZAV was stopped at %s\n", stopped_at.c_str());
    log_close();
    pc_io_stop();
    pc_exit(0);
}

// The stop waits for timers, so the timer process, which calls this, is not the one to wait.
void console_exit_if_asked()
{
    static bool started = false;
    if (!pc_stop_requested() || exiting_flag || std::exchange(started, true))
        return;
    if (!proc_create("shutdown", SHUTDOWN_STACK, [] { console_exit(); }))
        console_exit();
}

}  // namespace zav
