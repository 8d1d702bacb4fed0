/*
 * Lists the processes and switches two machine flags. cmd_ps joins a line on the machine, a
 * heading and one process_row for each process into a single text before it prints; the two
 * switches leave both setting and showing to parse_onoff.
 */
#include "kernel/cmd/commands.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/system.h"

namespace zav {

namespace {

bool stop_watch_flag = true;

// A suspended process fills the event column even when it waits for nothing; one that neither
// waits nor is suspended leaves it blank.
std::string process_row(const proc& p)
{
    const std::string event = p.event || p.suspended ? txt_printf("%x", pc_ptr_to_long(p.event)) : "";
    const int socket_width = p.suspended ? 3 : 2;
    return txt_printf("%-10x%-10x%-10zu%-10zu%-10s%c%c%c %*d %*d  %s\n", pc_ptr_to_long(&p),
                      pc_ptr_to_long(p.context.stack_pointer()), p.stack_words, proc_stack_used(p), event.c_str(),
                      p.istate ? 'I' : ' ', p.event ? 'W' : ' ', p.suspended ? 'S' : ' ', socket_width,
                      sock_number(p.input), socket_width, sock_number(p.output), p.name.c_str());
}

}  // namespace

int cmd_ps(Args /*args*/)
{
    const load_info load = pc_load_info();
    std::string text =
        txt_printf("Uptime %s Stack %x max intstk %zu psp %x\n", txt_format_duration(pc_clock_secs()).c_str(),
                   load.stack, proc_intstk_used(), load.psp);
    text += "PID       SP        stksize   maxstk    event     fl  in  out  name\n";
    for (const Handle<proc>& p : proc_all())
        text += process_row(*p);
    sock_out_string(text);
    return 0;
}

int cmd_isat(Args args)
{
    return parse_onoff(pc_at_mode, "AT/386 mode", args);
}

int cmd_watch(Args args)
{
    return parse_onoff(stop_watch_flag, "Stop Watch flag", args);
}

}  // namespace zav
