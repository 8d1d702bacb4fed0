#include "mail/pop/client.h"

#include "kernel/text.h"
#include "mail/pop/server.h"
#include "mail/spool/mailfile.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr size_t LONGEST_REPLY = 511;
constexpr unsigned LOCK_TRIES = 10;
constexpr i64 LOCK_PAUSE_MS = 60'000;
// How long the server may take to answer the call, over a reply, or over each line of a message.
constexpr i64 REPLY_MS = 10 * 60'000;

using reply = std::optional<std::string>;

bool is_positive(const reply& answer)
{
    return answer && !answer->starts_with('-');
}

// A server that has stopped answering gets a reset, since it may not be reading either.
void drop_if_silent(const Socket& s)
{
    if (sock_errno == SOCK_TIMED_OUT)
        sock_shutdown(s, sock_how::both);
}

reply popcli_reply(const Socket& s, const char* step)
{
    const std::optional<sock_line> line = [&] {
        const Alarm limit(REPLY_MS);
        return sock_read_whole_line(s, LONGEST_REPLY);
    }();
    if (!line) {
        drop_if_silent(s);
        if (popmail_trace >= POP_TRACE_TROUBLE)
            log_write(s, "receive error for %s response", step);
        return std::nullopt;
    }
    if (popmail_trace >= POP_TRACE_REPLIES)
        log_write(s, "%s <== %s", step, line->text.c_str());
    return line->text;
}

reply ask(const Socket& s, const char* command, const std::string& argument = "")
{
    sock_printf(s, "%s%s%s\n", command, argument.empty() ? "" : " ", argument.c_str());
    return popcli_reply(s, command);
}

// Gives the number of messages that are waiting.
std::optional<i32> log_in(const Socket& s, const pop_account& account)
{
    if (!is_positive(popcli_reply(s, "banner")) || !is_positive(ask(s, "USER", account.user)) ||
        !is_positive(ask(s, "PASS", account.password)))
        return std::nullopt;
    const reply status = ask(s, "STAT");
    if (!is_positive(status))
        return std::nullopt;
    if (popmail_trace >= POP_TRACE_EVENTS)
        log_write(s, "POP3 status %s", status->c_str());
    const std::vector<std::string> words = txt_split(*status);
    return words.size() > 1 ? txt_decimal(words[1]) : 0;
}

// False ends the fetch. A message that the server refuses is left there.
bool retrieve(const Socket& s, const pop_account& account, const std::string& number, File& collected)
{
    const reply answer = ask(s, "RETR", number);
    if (!is_positive(answer))
        return answer.has_value();
    collected.printf("From POP3@%s %s\n", account.host.c_str(), pc_time_text().c_str());
    if (!mail_recv_text(s, collected, mail_padding::doubled_dot, REPLY_MS, popmail_trace)) {
        drop_if_silent(s);
        return false;
    }
    // A mail file ends each message with an empty line.
    return collected.write("\n") && collected.flush() && is_positive(ask(s, "DELE", number));
}

void fetch_all(const Socket& s, const pop_account& account)
{
    const std::optional<i32> count = log_in(s, account);
    if (!count)
        return;
    File collected = File::temporary();
    if (!collected) {
        if (popmail_trace >= POP_TRACE_EVENTS)
            log_write(s, "POP3 Cannot create %s", "tmp file");
        return;
    }
    for (i32 done = 0; done < *count; ++done) {
        if (!retrieve(s, account, std::to_string(done + 1), collected))
            return;
    }
    const bool any = collected.size() > 0;
    if (any && !mail_append(account.mailbox, collected, popmail_trace))
        return;
    ask(s, "QUIT");
    if (any)
        sock_out_printf("New mail arrived for %s from mailhost %s%c\n", mail_cut_name(account.mailbox).c_str(),
                        account.host.c_str(), popmail_quiet ? ' ' : '\a');
}

// The lock is given back at once: it is only a sign that the mail file is likely to be free.
bool popcli_wait_lock(const pop_account& account)
{
    mail_make_directories(mail_file_path(account.mailbox));
    return static_cast<bool>(mail_lock_patiently(account.mailbox, LOCK_TRIES, LOCK_PAUSE_MS));
}

}  // namespace

void popcli_pop3(const pop_account& account)
{
    if (!popcli_wait_lock(account))
        return;
    const u32 address = dns_name_to_addr(account.host);
    if (address == 0) {
        if (popmail_trace >= POP_TRACE_EVENTS)
            log_write("POP3 can't resolve host '%s'", account.host.c_str());
        return;
    }
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::stream);
    sock_mode_set(s, sock_mode::ascii);
    const bool answered = [&] {
        const Alarm limit(REPLY_MS);
        return sock_connect(s, ipsock{address, POP3_PORT});
    }();
    if (answered) {
        log_write(s, "POP3 Connected to mailhost %s", account.host.c_str());
        fetch_all(s, account);
    } else if (popmail_trace >= POP_TRACE_TROUBLE) {
        const char* reason = sock_reason_text(s);
        log_write(s, "POP3 Connect failed: %s", reason ? reason : "");
    }
    log_write(s, "POP3 daemon exiting");
}

}  // namespace zav
