// The tables through which the kernel and the console call up into the layers above them.

#include "apps/finger/server.h"
#include "apps/remote/server.h"
#include "ax25/link.h"
#include "console/interpreter.h"
#include "kernel/heap.h"
#include "kernel/packet.h"
#include "kernel/proc.h"
#include "kernel/timer.h"
#include "mail/mailbox/session.h"
#include "mail/smtp/daemon.h"
#include "mail/spool/spool.h"
#include "net/if/asy/port.h"
#include "net/if/trace.h"
#include "net/inet/ip.h"
#include "net/transport/dns/cache_file.h"
#include "net/transport/tcp/tcp.h"
#include "net/transport/udp/udp.h"
#include "platform/interrupts.h"

namespace zav {

namespace {

// clang-format off
constexpr void (*TICK_HOOKS[])() = {
    pc_clock_update,
    buf_pool_refill,
    asy_tick,
    sock_flush_console,
    console_exit_if_asked,
};

constexpr void (*PRESSURE_HOOKS[])(mem_pressure) = {
    tcp_mem_squeeze,
    ip_memory_pressure,
    udp_mem_squeeze,
    sock_mem_squeeze,
    ax25_cb_compact,
};

constexpr void (*PROC_START_HOOKS[])(proc&) = {
    sock_inherit_stdio,
};

constexpr void (*PROC_END_HOOKS[])(proc&) = {
    sock_shut_proc,
};

constexpr void (*EXIT_WARNING_HOOKS[])() = {
    tcp_reset_every,
    dfile_exit,
};

constexpr void (*EXIT_CLOSING_HOOKS[])() = {
    asy_drain_all,
    trace_close_all,
};

constexpr void (*PC_EXIT_HOOKS[])() = {
    mail_unlock_all,
    if_detach_all,
    pc_timer_unhook,
};
// clang-format on

}  // namespace

const std::span<void (*const)()> timer_tick_hooks = TICK_HOOKS;
const std::span<void (*const)(mem_pressure)> mem_pressure_hooks = PRESSURE_HOOKS;
const std::span<void (*const)(proc&)> proc_start_hooks = PROC_START_HOOKS;
const std::span<void (*const)(proc&)> proc_end_hooks = PROC_END_HOOKS;
const std::span<void (*const)()> exit_warning_hooks = EXIT_WARNING_HOOKS;
const std::span<void (*const)()> exit_closing_hooks = EXIT_CLOSING_HOOKS;
const std::span<void (*const)()> pc_exit_hooks = PC_EXIT_HOOKS;
void (*const finger_hook)(Socket) = mbx_finger_users;
void (*const remote_kick_mail)(u32) = smtp_daemon;

}  // namespace zav
