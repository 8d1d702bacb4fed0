#include "apps/common/listener.h"
#include "console/lookup.h"
#include "console/paging.h"
#include "kernel/text.h"
#include "mail/smtp/client.h"
#include "mail/smtp/cmd/commands.h"
#include "mail/smtp/daemon.h"
#include "mail/smtp/protocol.h"
#include "mail/smtp/server.h"
#include "mail/spool/queue.h"
#include "net/transport/sock/io.h"
#include "platform/clock.h"

namespace zav {
namespace {

server smtp_server{
    .listener_name = "SMTP listener",
    .default_port = SMTP_PORT,
    .client_name = "SMTP server",
    .client_stack = 2048,
    .serve = smtpsrv_session,
    .memory_margin = 0,
    .refusal = "421 System overloaded, try again later\r\n",  // sent before the socket is in ascii mode
};

int cmd_smtp_gateway(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s\n", addr_to_text(smtp_gateway).c_str());
        return 0;
    }
    const std::optional<u32> gateway = lookup_address(args[1]);
    if (!gateway)
        return 1;
    smtp_gateway = *gateway;
    return 0;
}

int cmd_smtp_mode(Args args)
{
    if (args.size() < 2)
        sock_out_printf("smtp mode: %s\n", smtp_mode == mail_mode::queue ? "queue" : "route");
    else if (args[1].starts_with('q'))
        smtp_mode = mail_mode::queue;
    else if (args[1].starts_with('r'))
        smtp_mode = mail_mode::route;
    else
        sock_out_string("Usage: smtp mode [queue | route]\n");
    return 0;
}

int cmd_smtp_kick(Args args)
{
    const std::optional<u32> target = args.size() < 2 ? 0 : lookup_address(args[1]);
    if (!target)
        return 1;
    smtp_daemon(*target);
    return 0;
}

bool removal_confirmed()
{
    const Handle<session> asking = session_current;
    asking->echo = asking->edit = false;
    const std::optional<char> key = sock_enter_prompt("Warning, job is locked by SMTP. Remove (y/n)? ", false);
    if (asking)
        asking->echo = asking->edit = true;
    return key == 'y';
}

int cmd_smtp_kill(Args args)
{
    const std::string& job = args[1];
    if (mail_is_locked(station_file::mail_queue, job)) {
        if (!removal_confirmed())
            return 0;
        pc_remove_file(mail_lock_path(station_file::mail_queue, job));
    }
    if (!mail_job_remove(job))
        sock_out_printf("Job id %s not found\n", job.c_str());
    return 0;
}

std::string job_listing(const std::string& job)
{
    const std::optional<mail_envelope> envelope = mail_job_read(job);
    if (!envelope) {
        const std::string reason = pc_error_text();
        return txt_printf("Can't open %s: %s\n", mail_job_envelope_path(job).c_str(), reason.c_str());
    }
    const file_info text = pc_file_info(mail_job_text_path(job)).value_or(file_info{});
    const civil_time queued = pc_local_time(text.modified);
    std::string listing = txt_printf("%c %7s %7lld %02d/%02d %02d:%02d %-20s %s\n\t",
                                     mail_is_locked(station_file::mail_queue, job) ? 'L' : ' ', job.c_str(),
                                     static_cast<long long>(text.size), queued.month, queued.day, queued.hour,
                                     queued.minute, envelope->host.c_str(), envelope->sender.c_str());
    for (const std::string& recipient : envelope->recipients)
        listing += recipient + ' ';
    return listing + '\n';
}

int cmd_smtp_list(Args)
{
    const Paging paging;
    sock_out_string("S\tJob   Size Date  Time  Host\t\tFrom\n");
    for (const std::string& job : mail_job_names()) {
        sock_out_string(job_listing(job));
        proc_yield();
    }
    return 0;
}

int cmd_smtp_timer(Args args)
{
    if (args.size() < 2) {
        sock_out_printf("smtp timer = %u/%u\n", static_cast<unsigned>(timer_read(smtp_timer) / 1000),
                        static_cast<unsigned>(timer_duration(smtp_timer) / 1000));
        return 0;
    }
    timer_stop(smtp_timer);
    timer_start(smtp_timer, i64{txt_decimal(args[1])} * 1000);
    return 0;
}

constexpr cmd_entry<> smtp_commands[] = {
    {"batch", +[](Args args) { return parse_onoff(smtp_batch, "SMTP batching", args); }},
    {"gateway", cmd_smtp_gateway},
    {"mode", cmd_smtp_mode},
    {"kick", cmd_smtp_kick},
    {"kill", cmd_smtp_kill, 0, 2, "smtp kill <job>"},
    {"list", cmd_smtp_list},
    {"maxclients", +[](Args args) { return parse_num_unsigned(smtp_maxclients, "Max clients", args); }},
    {"quiet", +[](Args args) { return parse_onoff(smtp_quiet, "SMTP quiet", args); }},
    {"timer", cmd_smtp_timer},
    {"trace", +[](Args args) { return parse_num_unsigned(smtp_trace, "SMTP tracing", args); }},
    {"usemx", +[](Args args) { return parse_onoff(smtp_usemx, "MX records used", args); }},
};

}  // namespace

int cmd_smtp(Args args)
{
    return parse_subcommand(smtp_commands, args);
}

int start_smtp(Args args)
{
    return server_start(smtp_server, args);
}

int stop_smtp(Args)
{
    return server_stop(smtp_server);
}

}  // namespace zav
