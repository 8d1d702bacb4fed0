#include "mail/smtp/client.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/smtp/protocol.h"
#include "mail/spool/deliver.h"
#include "mail/spool/lines.h"
#include "mail/spool/queue.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "platform/console.h"

namespace zav {
namespace {

// Where each class of reply codes begins.
enum : int { REPLY_NONE = -1, REPLY_DONE = 200, REPLY_GO_ON = 300, REPLY_LATER = 400, REPLY_NEVER = 500 };

// How long a server may take over each step (RFC 5321, 4.5.3.2), and to answer the call, as Postfix's
// smtp_connect_timeout gives it.
constexpr i64 MINUTE_MS = 60'000;
constexpr i64 CONNECT_MS = 30'000;
constexpr i64 GREETING_MS = 5 * MINUTE_MS;
constexpr i64 COMMAND_MS = 5 * MINUTE_MS;
constexpr i64 DATA_START_MS = 2 * MINUTE_MS;
constexpr i64 DATA_BLOCK_MS = 3 * MINUTE_MS;
constexpr i64 DATA_END_MS = 10 * MINUTE_MS;

// A server whose replies nobody reads stops reading too, so a burst must not be endless.
constexpr size_t LONGEST_BURST = 50;
constexpr size_t LONGEST_TRANSCRIPT = 4096;

enum class fate { open, accepted, deferred, refused, delivered };

struct recipient {
    std::string address;
    fate state = fate::open;
};

// A command whose reply is still to be read.
struct awaited {
    std::string command;
    i64 limit_ms = COMMAND_MS;
    recipient* about = nullptr;  // for RCPT; a refusal of any other command concerns the whole job
};

struct dialogue {
    Socket socket;
    std::string host;
    bool batch = smtp_batch;
    bool greeted = false;
    bool timed_out = false;  // and the server may be anywhere in the dialogue
    std::vector<awaited> unanswered;

    // Of the current job.
    std::vector<recipient> recipients;
    std::vector<std::string> transcript;
};

void trace(const std::string& text, u16 level = SMTP_TRACE_DIALOGUE)
{
    if (smtp_trace >= level)
        pc_console_write(text + '\n');
}

void smtpcli_cmd(dialogue& talk, const std::string& command)
{
    trace("smtp sent: " + command);
    sock_put_string(talk.socket, command + '\n');
}

// After a failed read or write; a server that has gone quiet is not worth a QUIT.
int note_silence(dialogue& talk)
{
    talk.timed_out = talk.timed_out || sock_errno == SOCK_TIMED_OUT;
    return REPLY_NONE;
}

void smtpcli_transcript_add(dialogue& talk, const std::string& line)
{
    if (talk.transcript.empty())
        talk.transcript.push_back("While talking to " + talk.host + ':');
    if (talk.transcript.size() < LONGEST_TRANSCRIPT)
        talk.transcript.push_back(line);
}

// The code of the final line of the reply to `command`. Refusals go into the transcript.
int smtpcli_reply(dialogue& talk, std::string command, i64 limit_ms)
{
    const Alarm limit(limit_ms);
    if (!sock_flush_out(talk.socket))
        return note_silence(talk);
    while (const std::optional<sock_line> line = sock_read_whole_line(talk.socket, SMTP_LONGEST_LINE)) {
        trace("smtpcli recv: " + line->text);
        const int code = txt_decimal(line->text);
        if (code >= REPLY_NEVER) {
            if (!command.empty())
                smtpcli_transcript_add(talk, ">>> " + std::exchange(command, ""));
            smtpcli_transcript_add(talk, "<<< " + line->text);
        }
        const bool continued = line->text.size() > 3 && line->text[3] == '-';
        if (!continued && code >= REPLY_DONE)
            return code;
    }
    return note_silence(talk);
}

bool any_is(const dialogue& talk, fate state)
{
    return std::ranges::find(talk.recipients, state, &recipient::state) != talk.recipients.end();
}

void change_fate(dialogue& talk, fate from, fate to)
{
    for (recipient& one : talk.recipients) {
        if (one.state == from)
            one.state = to;
    }
}

// Reads the replies that are due. False when one of them ends the job.
bool collect(dialogue& talk)
{
    for (const awaited& step : std::exchange(talk.unanswered, {})) {
        const int code = smtpcli_reply(talk, step.command, step.limit_ms);
        if (code == REPLY_NONE)
            return false;
        if (step.about) {
            step.about->state = code < REPLY_LATER   ? fate::accepted
                                : code < REPLY_NEVER ? fate::deferred
                                                     : fate::refused;
        } else if (code >= REPLY_LATER) {
            if (code >= REPLY_NEVER) {
                change_fate(talk, fate::open, fate::refused);
                change_fate(talk, fate::accepted, fate::refused);
            }
            return false;
        }
    }
    return true;
}

bool expect(dialogue& talk, awaited step)
{
    talk.unanswered.push_back(std::move(step));
    return (talk.batch && talk.unanswered.size() < LONGEST_BURST) || collect(talk);
}

bool ask(dialogue& talk, const std::string& command, i64 limit_ms = COMMAND_MS, recipient* about = nullptr)
{
    smtpcli_cmd(talk, command);
    return expect(talk, {command, limit_ms, about});
}

// True when the server waits for the text.
bool send_envelope(dialogue& talk, const std::string& sender)
{
    if (!std::exchange(talk.greeted, true) &&
        !(expect(talk, {.limit_ms = GREETING_MS}) &&
          ask(talk, "HELO " + mail_host_name(sock_local_ip(talk.socket).address))))
        return false;
    if (!ask(talk, "MAIL FROM:<" + sender + '>'))
        return false;
    for (recipient& one : talk.recipients) {
        if (!ask(talk, "RCPT TO:<" + one.address + '>', COMMAND_MS, &one))
            return false;
    }
    return ask(talk, "DATA", DATA_START_MS) && collect(talk);
}

// A server that takes nothing of the text for this long has stopped reading.
bool send_block(dialogue& talk, const std::string& text)
{
    const Alarm limit(DATA_BLOCK_MS);
    if (sock_put_string(talk.socket, text))
        return true;
    note_silence(talk);
    return false;
}

// A text that cannot be read to its end gets no final dot.
bool smtpcli_send_body(dialogue& talk, File& text)
{
    LineReader lines(text);
    while (const std::optional<line_piece> piece = lines.next()) {
        if (!send_block(talk, mail_dot_stuffed(*piece, "\n")))
            return false;
    }
    return !text.failed() && send_block(talk, ".\n");
}

// A job that nobody takes just now stays in the queue, and must not keep back those behind it.
bool pass_over(dialogue& talk, bool text_awaited)
{
    if (text_awaited)
        sock_put_string(talk.socket, ".\n");
    if (!any_is(talk, fate::deferred) || (text_awaited && smtpcli_reply(talk, ".", DATA_END_MS) == REPLY_NONE))
        return false;
    smtpcli_cmd(talk, "RSET");
    const int code = smtpcli_reply(talk, "RSET", COMMAND_MS);
    return code >= REPLY_DONE && code < REPLY_GO_ON;
}

// Settles the recipients' fates as far as the server does. True if the connection is fit for another job.
bool transfer(dialogue& talk, const std::string& sender, File& text)
{
    const bool text_awaited = send_envelope(talk, sender);
    if (!any_is(talk, fate::accepted))
        return pass_over(talk, text_awaited);
    if (!text_awaited || !smtpcli_send_body(talk, text))
        return false;
    const int code = smtpcli_reply(talk, "DATA", DATA_END_MS);
    if (code >= REPLY_NEVER)
        change_fate(talk, fate::accepted, fate::refused);
    else if (code >= REPLY_DONE && code < REPLY_GO_ON)
        change_fate(talk, fate::accepted, fate::delivered);
    return code != REPLY_NONE;
}

// Those who were refused stay in the job for as long as the notice cannot be stored.
void smtpcli_return_job(dialogue& talk, const std::string& job, const std::string& sender, File& text)
{
    trace("smtp job " + mail_job_envelope_path(job) + " returned to sender", SMTP_TRACE_RUNS);
    if (mail_notice(text, sender, mail_notice_kind::failure, talk.transcript) == mail_outcome::failed)
        change_fate(talk, fate::refused, fate::deferred);
}

// Leaves the job in the queue for those who are still owed it.
void settle(dialogue& talk, const std::string& job, mail_envelope envelope, File& text)
{
    if (any_is(talk, fate::refused))
        smtpcli_return_job(talk, job, envelope.sender, text);
    const auto sent = std::ranges::find(talk.recipients, fate::delivered, &recipient::state);
    if (sent != talk.recipients.end())
        log_write(talk.socket, "SMTP sent job %s To: %s From: %s", job.c_str(), sent->address.c_str(),
                  envelope.sender.c_str());

    envelope.recipients.clear();
    for (auto one = talk.recipients.rbegin(); one != talk.recipients.rend(); ++one) {
        if (one->state != fate::delivered && one->state != fate::refused)
            envelope.recipients.push_back(one->address);
    }
    const bool killed_meanwhile = !pc_file_info(mail_job_envelope_path(job));
    if (envelope.recipients.empty())
        mail_job_remove(job);
    else if (envelope.recipients.size() < talk.recipients.size() && !killed_meanwhile)
        mail_job_write(job, envelope);
}

// True if the connection is fit for another job.
bool send_job(dialogue& talk, const std::string& job)
{
    const std::optional<mail_envelope> envelope = mail_job_read(job);
    File text = File::open(mail_job_text_path(job), file_mode::read);
    if (!envelope || !text)
        return true;
    talk.transcript.clear();
    talk.recipients.clear();
    for (auto address = envelope->recipients.rbegin(); address != envelope->recipients.rend(); ++address)
        talk.recipients.push_back({*address});
    const bool fit = transfer(talk, envelope->sender, text);
    settle(talk, job, *envelope, text);
    return fit;
}

// Unlocks the job that is done with. False if it was the last.
bool smtpcli_next_job(smtpcli& client)
{
    client.jobs.erase(*client.jobs.front());
    if (client.jobs.empty())
        return false;
    trace("sending job " + client.jobs.front()->name, SMTP_TRACE_RUNS);
    return true;
}

bool connect(const Socket& socket, ipsock server)
{
    sock_mode_set(socket, sock_mode::ascii);
    sock_flushchar_set(socket, std::nullopt);
    trace("SMTP client Trying...");
    const bool answered = [&] {
        const Alarm limit(CONNECT_MS);
        return sock_connect(socket, server);
    }();
    if (answered) {
        trace("Connected");
        return true;
    }
    const char* known = sock_reason_text(socket);
    const std::string reason = known ? known : "";
    trace("Connect failed: " + reason);
    log_write(socket, "SMTP %s Connect failed: %s", sock_addr_text(server).c_str(), reason.c_str());
    return false;
}

}  // namespace

void smtp_send(smtpcli& client)
{
    const OwnedSocket socket = sock_create(sock_family::internet, sock_kind::stream);
    dialogue talk{socket, client.host};
    if (!socket || !connect(socket, {client.destination, SMTP_PORT}))
        return;
    while (send_job(talk, client.jobs.front()->name) && smtpcli_next_job(client)) {
    }
    // A server that has stopped answering may not be reading either, and the jobs must be free for the next run.
    if (talk.timed_out)
        sock_shutdown(socket, sock_how::both);
    else
        smtpcli_cmd(talk, "QUIT");
}

}  // namespace zav
