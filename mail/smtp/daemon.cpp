#include "mail/smtp/daemon.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/smtp/client.h"
#include "mail/spool/queue.h"
#include "net/if/iface.h"
#include "net/transport/sock/socket.h"
#include "platform/console.h"

namespace zav {

timer smtp_timer([] { smtp_daemon(); });

namespace {

constexpr size_t CLIENT_SLOTS = 10;
constexpr size_t RUN_STACK = 1024;
constexpr size_t CLIENT_STACK = 1024;
// A long queue must not stop the station. A short one is taken in one turn, before another run can start a client.
constexpr size_t JOBS_A_TURN = 100;

// Which destinations a run is for.
struct selection {
    u32 target = 0;
    bool includes_self = true;
};

List<smtpcli> smtpcli_table;

void smtpcli_free(smtpcli* client)
{
    smtpcli_table.erase(*client);
}

smtpcli* smtpcli_find(u32 destination)
{
    return smtpcli_table.find_if([&](const smtpcli& client) { return client.destination == destination; });
}

smtpcli* smtpcli_alloc(u32 destination, const std::string& host)
{
    if (smtpcli_table.size() >= smtp_maxclients) {
        if (smtp_trace >= SMTP_TRACE_DIALOGUE)
            pc_console_write("smtp daemon: too many processes\n");
        return nullptr;
    }
    HeapPtr<smtpcli> client = smtpcli_table.size() < CLIENT_SLOTS ? mem_new<smtpcli>() : nullptr;
    if (!client)
        return nullptr;
    client->destination = destination;
    client->host = host;
    return &smtpcli_table.push_back(std::move(client));
}

// A record belongs to its process; if none can be made it goes at once, and its jobs are unlocked.
void smtpcli_start()
{
    for (const Handle<smtpcli>& client : smtpcli_table.surviving()) {
        if (std::exchange(client->busy, true))
            continue;
        auto body = [owned = Owned<smtpcli, smtpcli_free>(client)] { smtp_send(*owned); };
        if (proc_create("smtp_send", CLIENT_STACK, std::move(body)) && smtp_trace >= SMTP_TRACE_DIALOGUE)
            pc_console_printf("Trying Connection to %s\n", addr_to_text(client->destination).c_str());
    }
}

// A copy that was queued because its mail file is locked would only come straight back.
bool waits_for_lock(const mail_envelope& envelope)
{
    return std::ranges::all_of(envelope.recipients, [](const std::string& name) {
        return mail_is_locked(station_file::mail_directory, name);
    });
}

// A call with nothing to offer would start a run at the other end, which might answer in kind.
bool is_complete(const std::string& job, const mail_envelope& envelope)
{
    return !envelope.recipients.empty() && File::open(mail_job_text_path(job), file_mode::read);
}

// 0 for a job that is not to be sent now. Mail for this station's own name never goes to the gateway.
u32 destination_of(const mail_envelope& envelope)
{
    const bool own = txt_equal_nocase(envelope.host, host_name);
    if (own && waits_for_lock(envelope))
        return 0;
    const u32 destination = smtpcli_route(envelope.host, own ? if_loopback->address : smtp_gateway);
    if (destination == 0)
        pc_console_printf("** smtp: Unknown address %s\n", envelope.host.c_str());
    return destination;
}

bool selected(const selection& wanted, u32 destination)
{
    return destination != 0 && (wanted.target == 0 || destination == wanted.target) &&
           (wanted.includes_self || !if_by_addr(destination));
}

void trace_job(const std::string& name, const mail_envelope& envelope)
{
    std::string text = "queue job " + name + " From: " + envelope.sender + " To:";
    for (auto recipient = envelope.recipients.rbegin(); recipient != envelope.recipients.rend(); ++recipient)
        text += ' ' + *recipient;
    pc_console_write(text + '\n');
}

// Gives the job to the client for its destination, if it is due. False when there is no room for more.
bool smtpcli_add_job(const std::string& name, const selection& wanted)
{
    MailLock lock = mail_lock(station_file::mail_queue, name);
    const std::optional<mail_envelope> envelope = lock ? mail_job_read(name) : std::nullopt;
    const u32 destination = envelope && is_complete(name, *envelope) ? destination_of(*envelope) : 0;
    if (!selected(wanted, destination))
        return true;
    smtpcli* client = smtpcli_find(destination);
    if (client && client->busy)
        return true;

    HeapPtr<smtp_job> job = mem_short() ? nullptr : mem_new<smtp_job>();
    if (job && !client)
        client = smtpcli_alloc(destination, envelope->host);
    if (!job || !client)
        return false;
    job->name = name;
    job->lock = std::move(lock);
    client->jobs.push_back(std::move(job));
    if (smtp_trace >= SMTP_TRACE_JOBS)
        trace_job(name, *envelope);
    return true;
}

void run_queue(const selection& wanted)
{
    size_t seen = 0;
    for (const std::string& name : mail_job_names()) {
        if (!smtpcli_add_job(name, wanted))
            break;
        if (++seen % JOBS_A_TURN == 0)
            proc_yield();
    }
    smtpcli_start();
    timer_start(smtp_timer);
}

void start_run(selection wanted)
{
    if (smtp_trace >= SMTP_TRACE_RUNS)
        pc_console_printf("smtp daemon entered, target = %s\n", addr_to_text(wanted.target).c_str());
    // The run may be skipped, or wait long for a name server; the next one is due all the same.
    timer_start(smtp_timer);
    if (mem_short())
        return;
    // It must not keep the connection of whoever asked for it open.
    if (proc* run = proc_create("smtp_daemon", RUN_STACK, [wanted] { run_queue(wanted); }))
        sock_stdio_set(*run, nullptr, nullptr);
}

}  // namespace

void smtp_daemon(u32 target)
{
    start_run({.target = target});
}

void smtp_daemon_for_others()
{
    start_run({.includes_self = false});
}

}  // namespace zav
