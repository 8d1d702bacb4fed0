// The commands that run a host program on the station's terminal, and the watchdog's switch.
#include "console/cmd/commands.h"
#include "console/display.h"
#include "console/settings.h"
#include "kernel/text.h"
#include "mail/smtp/daemon.h"
#include "net/transport/sock/io.h"
#include "platform/child.h"
#include "platform/clock.h"
#include "platform/system.h"

namespace zav {
namespace {

bool pc_multitask = true;

class ShellDepth {
public:
    ShellDepth() { ++pc_shell_depth; }
    ShellDepth(const ShellDepth&) = delete;
    ShellDepth& operator=(const ShellDepth&) = delete;
    ~ShellDepth() { --pc_shell_depth; }
};

// Every other process goes on as ever.
int pc_bg_run(ChildProgram& child)
{
    const ShellDepth depth;
    while (!child.status())
        proc_pause(PC_TICK_MS);
    return *child.status();
}

int refuse_program(const std::string& name, const std::string& reason)
{
    sock_out_printf("Can't run %s: %s\n", name.c_str(), reason.c_str());
    return -1;
}

int run_program(Args words)
{
    if (proc_current->fetch_depth > 0)
        return refuse_program(words[0], "Not allowed in a fetched file");
    if (mem_minheap > 0)
        HeapBytes::make_wait(std::min<size_t>(mem_minheap, MEM_LARGEST));  // the heap grows, and keeps the room
    display_rest(*session_current);

    ChildProgram child(words);
    if (!child.failure().empty())
        return refuse_program(words[0], child.failure());
    return pc_multitask ? pc_bg_run(child) : child.wait().value_or(-1);
}

}  // namespace

int cmd_shell(Args args)
{
    if (args.size() > 1 && !txt_equal_nocase(args[1], "/c"))
        return run_program(args.subspan(1));
    std::vector<std::string> words{pc_environment("COMSPEC").value_or("/bin/sh")};
    if (args.size() > 1)
        words.insert(words.end(), {"-c", txt_join(args.subspan(2))});
    return run_program(words);
}

int cmd_mail(Args args)
{
    std::vector<std::string> words(args.begin(), args.end());
    words[0] = pc_environment("MAILER").value_or("JX.EXE");
    const int status = run_program(words);
    smtp_daemon();
    return status;
}

int cmd_multitask(Args args)
{
    return parse_onoff(pc_multitask, "Multitasking DOS Shell ", args);
}

int cmd_watchdog(Args args)
{
    bool on = pc_watchdog;
    const int result = parse_onoff(on, "ZAV Watch Dog", args);
    pc_watchdog = on;
    return result;
}

}  // namespace zav
