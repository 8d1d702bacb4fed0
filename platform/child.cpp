#include "platform/child.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"

namespace zav {
namespace {

constexpr int SIGNAL_STATUS_BASE = 128;
constexpr int HANG_UP_PATIENCE_TICKS = 20;

volatile std::sig_atomic_t running = 0;  // its process id
// It has a process group of its own in the terminal's foreground, so that Ctrl-C and its like spare the station.
volatile std::sig_atomic_t in_foreground = 0;

void signal_child(int signal)
{
    kill(in_foreground ? -running : running, signal);
}

void sleep_a_tick()
{
    poll(nullptr, 0, PC_TICK_MS);
}

void take_foreground_back()
{
    if (!in_foreground)
        return;
    in_foreground = 0;
    const auto earlier = std::signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    std::signal(SIGTTOU, earlier);
}

// 0, or the number of the error.
int spawn(std::span<const std::string> words)
{
    std::vector<std::string> texts(words.begin(), words.end());
    if (texts[0].find_first_of("/\\") != std::string::npos)
        texts[0] = pc_host_path(texts[0]);
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    in_foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    if (in_foreground)
        posix_spawn_file_actions_addtcsetpgrp_np(&files, STDIN_FILENO);

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (in_foreground ? POSIX_SPAWN_SETPGROUP : 0));

    std::signal(SIGCHLD, SIG_DFL);  // were it ignored, no status would be kept
    pid_t id = 0;
    const int error = posix_spawnp(&id, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    running = error == 0 ? id : 0;
    return error;
}

void take_terminal_back()
{
    pc_child_hang_up();
    pc_console_reclaim();
}

}  // namespace

ChildProgram::ChildProgram(std::span<const std::string> words)
{
    if (running) {
        failure_ = std::strerror(EBUSY);
        return;
    }
    pc_console_lend();
    if (const int error = spawn(words)) {
        failure_ = std::strerror(error);
        take_terminal_back();
    }
}

ChildProgram::~ChildProgram()
{
    if (failure_.empty())
        take_terminal_back();
}

std::optional<int> ChildProgram::status()
{
    int news = 0;
    if (!running || waitpid(running, &news, WNOHANG | WUNTRACED) <= 0)
        return status_;
    if (WIFSTOPPED(news)) {
        // The station is no shell: nobody could bring a suspended program back.
        if (in_foreground)
            signal_child(SIGCONT);
        return std::nullopt;
    }
    running = 0;
    status_ = WIFEXITED(news) ? WEXITSTATUS(news) : SIGNAL_STATUS_BASE + WTERMSIG(news);
    return status_;
}

std::optional<int> ChildProgram::wait()
{
    while (!status() && !pc_stop_requested())
        sleep_a_tick();
    return status_;
}

void pc_child_hang_up()
{
    if (running) {
        signal_child(SIGHUP);
        for (int ticks = 0; waitpid(running, nullptr, WNOHANG) == 0 && ticks < 2 * HANG_UP_PATIENCE_TICKS; ++ticks) {
            if (ticks == HANG_UP_PATIENCE_TICKS)
                signal_child(SIGKILL);
            sleep_a_tick();
        }
        running = 0;
    }
    take_foreground_back();
}

}  // namespace zav
