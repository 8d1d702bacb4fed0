/*
 * Drives the machine's tick, watchdog, stop request and crash handling from the host's signals,
 * and holds the ways out of the process. SIGALRM runs on_tick, while the stop signals merely set a
 * flag for the program to poll. A restart execs what pc_remember_command_line stored, so that call
 * has to come before it. Small queries of the host stand at the end.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/host.h"

#if ZAV_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace zav {

int pc_watchdog_reload = 5400;  // ticks: about five minutes
std::atomic<bool> pc_watchdog = false;
std::atomic<int> pc_watchdog_count = 0;

namespace {

constexpr std::array STOP_SIGNALS{SIGTERM, SIGHUP, SIGINT};
constexpr std::array FAULT_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::array FATAL_SIGNALS{SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGQUIT, SIGUSR1, SIGUSR2};

// argv is borrowed, not copied, and must outlive the process's work. While it is null, run_afresh
// can only exit with failure.
struct command_line {
    std::string program;
    std::string directory;
    char** argv = nullptr;
};

command_line started_as;
volatile std::sig_atomic_t stop_requested = 0;
std::array<struct sigaction, NSIG> earlier_actions;
alignas(16) std::array<u8, size_t{128} * 1024> pc_intstk;
std::mt19937_64 generator(pc_calendar_now());

// Safe in a signal handler.
[[noreturn]] void run_afresh()
{
    // Ignoring discards a pending tick and, unlike a handler, survives execv. A late SIGALRM would
    // otherwise end the new run before it has a handler.
    std::signal(SIGALRM, SIG_IGN);
    pc_child_hang_up();
    if (started_as.argv && chdir(started_as.directory.c_str()) == 0)
        execv(started_as.program.c_str(), started_as.argv);
    _exit(EXIT_FAILURE);
}

// The one thing that really interrupts the station, so that the watchdog can catch a process that never waits.
void on_tick(int /*signal*/)
{
    pc_device_attention();
    // The count is tested before it is lowered: from a reload of 2, the ticks see 2, 1 and 0, and
    // the third restarts. While the watchdog is off, the count stands still.
    if (pc_watchdog && pc_watchdog_count-- == 0) {
        pc_console_abandon();
        run_afresh();
    }
}

void on_stop(int /*signal*/)
{
    stop_requested = 1;
}

void on_fatal(int signal, siginfo_t* info, void* /*context*/)
{
    pc_console_abandon();
    // The signal is blocked while its handler runs, so a raise below waits for the return and then
    // meets the earlier action. A SIGSEGV sent with kill has si_code 0 and needs that raise; one
    // from a bad pointer has a positive code.
    sigaction(signal, &earlier_actions[signal], nullptr);
    // A fault happens again by itself, and then tells a debugger or sanitizer where.
    if (info->si_code <= 0 || std::ranges::count(FAULT_SIGNALS, signal) == 0)
        raise(signal);
}

void take_signals()
{
    const stack_t stack{.ss_sp = pc_intstk.data(), .ss_flags = 0, .ss_size = pc_intstk.size()};
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    action.sa_handler = on_tick;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = on_stop;
    for (const int signal : STOP_SIGNALS)
        sigaction(signal, &action, nullptr);
    action.sa_flags |= SA_SIGINFO;
    action.sa_sigaction = on_fatal;
    for (const int signal : FAULT_SIGNALS)
        sigaction(signal, &action, &earlier_actions[signal]);
    for (const int signal : FATAL_SIGNALS)
        sigaction(signal, &action, &earlier_actions[signal]);

    // The write that caused one of these fails, which is enough.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // A restart from on_tick execs while SIGALRM is blocked, and the mask is inherited. Unless it
    // is emptied, the new run gets no tick.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
#if ZAV_ASAN
    __sanitizer_set_death_callback(pc_console_abandon);
#endif
}

timespec to_timespec(i64 us)
{
    return {.tv_sec = us / 1'000'000, .tv_nsec = us % 1'000'000 * 1000};
}

void start_tick()
{
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    // The first beat is an absolute time, so ticks fall on whole multiples of PC_TICK_US after the
    // clock's origin, however long start-up took.
    const itimerspec beat{.it_interval = to_timespec(PC_TICK_US),
                          .it_value = to_timespec(host_clock_origin_us() + PC_TICK_US)};
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 ||
        timer_settime(timer, TIMER_ABSTIME, &beat, nullptr) != 0) {
        pc_complain("cannot start the clock: " + pc_error_text());
        pc_exit(EXIT_FAILURE);
    }
}

u16 page_of(const void* address)
{
    // Keeps bits 12 to 27: 0x7f1234567890 gives 0x4567.
    return static_cast<u16>(reinterpret_cast<std::uintptr_t>(address) >> 12);
}

}  // namespace

void pc_remember_command_line(char** argv)
{
    std::string program(PATH_MAX, '\0');
    // readlink adds no terminator, hence the cut to length below. If it fails, argv[0] serves.
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
    started_as = {length > 0 ? program.substr(0, length) : argv[0], pc_current_directory().value_or("/"), argv};
}

void pc_hold_standard_streams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);  // takes the lowest free descriptor, which is this one
    }
}

void pc_power_on()
{
    // The count starts at 0, so a watchdog left unfed would fire on the first tick. Handlers come
    // before the timer because an unhandled SIGALRM ends the process.
    pc_watchdog_feed();
    take_signals();
    start_tick();
}

bool pc_stop_requested()
{
    return stop_requested != 0;
}

// No destructor runs: other processes still stand in the middle of their work, with their files open.
void pc_exit(int status)
{
    // _exit flushes no stdio buffers, so it is done here.
    std::fflush(nullptr);
    pc_child_hang_up();
    pc_console_close();
    pc_devices_power_off();
    _exit(status);
}

void pc_reboot()
{
    std::fflush(nullptr);
    pc_console_close();
    run_afresh();
}

void pc_complain(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

size_t proc_intstk_used()
{
    return host_stack_used(pc_intstk.data(), pc_intstk.size()) / sizeof(u16);
}

load_info pc_load_info()
{
    return {.code = page_of(reinterpret_cast<const void*>(&pc_load_info)),
            .data = page_of(&started_as),
            .stack = page_of(__builtin_frame_address(0)),
            .psp = static_cast<u16>(getpid())};
}

std::optional<std::string> pc_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

u32 pc_random(u32 bound)
{
    // A bound of 0 gives 0 and draws nothing, so it does not shift a seeded sequence.
    return bound ? static_cast<u32>(generator() % bound) : 0;
}

void pc_random_seed(u64 seed)
{
    generator.seed(seed);
}

u32 pc_random_secure(u32 bound)
{
    u64 bits = 0;
    // A failed or short read ends the program rather than yield a number that could be guessed.
    if (getrandom(&bits, sizeof bits, 0) != sizeof bits)
        std::abort();
    return bound ? static_cast<u32>(bits % bound) : 0;
}

}  // namespace zav
