#include "mail/pop/server.h"

#include <algorithm>
#include <functional>
#include <set>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/spool/mailfile.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr size_t LONGEST_COMMAND = 1023;
constexpr size_t LONGEST_USER = 63;
constexpr size_t LONGEST_PASSWORD = 39;
constexpr unsigned LOCK_TRIES = 20;
constexpr i64 LOCK_PAUSE_MS = 200;
constexpr std::string_view LINE_END = "\r\n";
// A client that sends nothing for this long is logged out, and its deletions are forgotten (RFC 1939, 3); so is one
// that takes nothing of a reply for as long.
constexpr i64 IDLE_MS = 10 * 60'000;

constexpr const char* NO_MESSAGE = "no such message";
constexpr const char* NO_MESSAGE_LEFT = "non existent or deleted message";
constexpr const char* CANNOT_OPEN = "Unable to open mail folder";
constexpr const char* CANNOT_COPY = "Unable to create work folder";
constexpr const char* CANNOT_UPDATE = "Unable to update mail folder";

enum class pop3_state { authorization, transaction, finished };

struct pop3_msg : Record {
    size_t number = 0;
    size_t octets = 0;  // as RETR sends it
    i64 offset = 0;     // in the work file
    mail_id id = 0;
    bool deleted = false;
};

struct pop3srv {
    Socket socket;
    pop3_state state = pop3_state::authorization;
    std::string user;
    File work;
    List<pop3_msg> messages;
    size_t highest = 0;  // of the messages that were retrieved
};

void refuse(pop3srv& session, const char* why)
{
    sock_printf(session.socket, "-ERR %s\r\n", why);
}

std::string first_word(std::string_view text, size_t most)
{
    const std::vector<std::string> words = txt_split(text);
    return words.empty() ? "" : words.front().substr(0, most);
}

// The file's lines are "user:password:".
bool pop3srv_check_user(const std::string& user, const std::string& password)
{
    const std::string path = path_file_name(station_file::pop_users);
    File users = File::open(path, file_mode::read);
    if (!users) {
        sock_out_printf("POP users file %s not found\n", path.c_str());
        return false;
    }
    while (const std::optional<std::string> line = users.read_line()) {
        const size_t name_end = line->find(':');
        if (line->starts_with('#') || name_end == line->npos || line->substr(0, name_end) != user)
            continue;
        const size_t password_end = line->find(':', name_end + 1);
        return password_end != line->npos && line->substr(name_end + 1, password_end - name_end - 1) == password;
    }
    return false;
}

// Hands `serve` what a client gets of a message: neither the "From " line, nor the empty line with which the file
// ends it. `every` sees each piece as it stands in the file. Stops early when `serve` says false.
void serve_message(MailScanner& scanner, const std::function<bool(const mail_piece&)>& serve,
                   const std::function<void(const mail_piece&)>& every = {})
{
    std::optional<mail_piece> held;  // an empty line, which may be the file's
    while (const std::optional<mail_piece> piece = scanner.next()) {
        if (every)
            every(*piece);
        if (piece->part == mail_part::envelope)
            continue;
        if (held && !serve(*std::exchange(held, std::nullopt)))
            return;
        if (piece->part == mail_part::body && piece->is_line(""))
            held = piece;
        else if (!serve(*piece))
            return;
    }
}

// False when memory is short.
bool copy_messages(pop3srv& session, File& mail)
{
    for (MailScanner scanner(mail); scanner.next_message(); proc_yield()) {
        HeapPtr<pop3_msg> message = mem_new<pop3_msg>();
        if (!message)
            return false;
        message->number = session.messages.size() + 1;
        message->offset = session.work.tell();
        serve_message(
            scanner,
            [&](const mail_piece& piece) {
                message->octets += mail_dot_stuffed(piece, LINE_END).size();
                return true;
            },
            [&](const mail_piece& piece) { mail_write_piece(session.work, piece); });
        message->id = scanner.finish_message();
        session.messages.push_back(std::move(message));
    }
    return true;
}

// Null, or what went wrong.
const char* pop3srv_load(pop3srv& session)
{
    File mail = File::open(mail_file_path(session.user), file_mode::read);
    if (!mail)
        return pc_error_is_missing() ? nullptr : CANNOT_OPEN;
    session.work = File::temporary();
    if (!session.work)
        return CANNOT_COPY;
    if (!copy_messages(session, mail)) {
        session.state = pop3_state::finished;
        return "Unable to create pointer list";
    }
    return mail.failed() ? CANNOT_OPEN : session.work.flush() ? nullptr : CANNOT_COPY;
}

// Null, or what went wrong.
const char* pop3srv_update(pop3srv& session)
{
    std::multiset<mail_id> deleted;
    for (const pop3_msg& message : session.messages) {
        if (message.deleted)
            deleted.insert(message.id);
    }
    if (deleted.empty())
        return nullptr;
    const MailLock lock = mail_lock_patiently(session.user, LOCK_TRIES, LOCK_PAUSE_MS);
    if (!lock)
        return CANNOT_UPDATE;
    if (!pc_file_info(mail_file_path(session.user)) && !pc_error_is_missing())
        return "Unable to get old mail folder's status";
    const mail_rewritten result =
        mail_file_rewrite(session.user, [&](mail_id id) { return mail_edit{.remove = !deleted.extract(id).empty()}; });
    if (result == mail_rewritten::unreadable)
        return "Unable to add new mail to folder";
    return result == mail_rewritten::done ? nullptr : CANNOT_UPDATE;
}

// Null too for one that is deleted.
pop3_msg* pop3srv_find_msg(pop3srv& session, std::string_view number)
{
    const size_t wanted = std::max(txt_decimal(number), 0);
    pop3_msg* message = session.messages.find_if([&](const pop3_msg& one) { return one.number == wanted; });
    return message && !message->deleted ? message : nullptr;
}

struct totals {
    size_t count = 0;
    size_t octets = 0;
};

totals undeleted(const pop3srv& session)
{
    totals sum;
    for (const pop3_msg& message : session.messages) {
        if (!message.deleted)
            sum = {sum.count + 1, sum.octets + message.octets};
    }
    return sum;
}

void send_totals(pop3srv& session)
{
    const totals sum = undeleted(session);
    sock_printf(session.socket, "+OK %zu messages (%zu octets)\r\n", sum.count, sum.octets);
}

// A message that cannot be sent whole gets no final dot, and ends the session.
void send_message(pop3srv& session, const pop3_msg& message, size_t body_lines)
{
    bool sent = session.work.seek(message.offset);
    MailScanner scanner(session.work);
    scanner.next_message();
    serve_message(scanner, [&](const mail_piece& piece) {
        if (!sent || (piece.part == mail_part::body && piece.first && body_lines-- == 0))
            return false;
        sent = sock_put_string(session.socket, mail_dot_stuffed(piece, LINE_END));
        return sent;
    });
    if (!sent || session.work.failed() || !sock_put_string(session.socket, ".\r\n"))
        session.state = pop3_state::finished;
}

void do_user(pop3srv& session, std::string_view argument)
{
    session.user = first_word(argument, LONGEST_USER);
    sock_put_string(session.socket, "+OK user\r\n");
}

void do_pass(pop3srv& session, std::string_view argument)
{
    if (!pop3srv_check_user(session.user, first_word(argument, LONGEST_PASSWORD))) {
        log_write(session.socket, "POP3 access DENIED to %s", session.user.c_str());
        return refuse(session, "Access DENIED!!");
    }
    log_write(session.socket, "POP3 access granted to %s", session.user.c_str());
    if (const char* failure = pop3srv_load(session)) {
        session.messages.clear();
        session.work.close();
        return refuse(session, failure);
    }
    session.state = pop3_state::transaction;
    sock_printf(session.socket, "+OK you have %zu messages\r\n", session.messages.size());
}

void do_quit(pop3srv& session, std::string_view)
{
    session.state = pop3_state::finished;
    if (const char* failure = pop3srv_update(session))
        return refuse(session, failure);
    sock_put_string(session.socket, "+OK Bye, bye-bye, bye now, goodbye\r\n");
}

void do_stat(pop3srv& session, std::string_view)
{
    const totals sum = undeleted(session);
    sock_printf(session.socket, "+OK %zu %zu\r\n", sum.count, sum.octets);
}

void list_all(pop3srv& session)
{
    send_totals(session);
    for (const pop3_msg& message : session.messages) {
        if (!message.deleted)
            sock_printf(session.socket, "%zu %zu\r\n", message.number, message.octets);
    }
    sock_put_string(session.socket, ".\r\n");
}

void do_list(pop3srv& session, std::string_view argument)
{
    if (argument.empty())
        return list_all(session);
    const pop3_msg* message = pop3srv_find_msg(session, argument);
    if (!message)
        return refuse(session, NO_MESSAGE_LEFT);
    sock_printf(session.socket, "+OK %zu %zu\r\n", message->number, message->octets);
}

void do_retr(pop3srv& session, std::string_view argument)
{
    const pop3_msg* message = pop3srv_find_msg(session, argument);
    if (!message)
        return refuse(session, NO_MESSAGE);
    sock_printf(session.socket, "+OK %zu octets\r\n", message->octets);
    send_message(session, *message, SIZE_MAX);
    session.highest = std::max(session.highest, message->number);
}

void do_dele(pop3srv& session, std::string_view argument)
{
    if (argument.empty())
        return refuse(session, NO_MESSAGE);
    pop3_msg* message = pop3srv_find_msg(session, argument);
    if (!message)
        return refuse(session, "attempt to access deleted message");
    message->deleted = true;
    sock_printf(session.socket, "+OK message %zu deleted\r\n", message->number);
}

void do_noop(pop3srv& session, std::string_view)
{
    sock_put_string(session.socket, "+OK\r\n");
}

void do_last(pop3srv& session, std::string_view)
{
    sock_printf(session.socket, "+OK %zu\r\n", session.highest);
}

void do_top(pop3srv& session, std::string_view argument)
{
    const std::vector<std::string> numbers = txt_split(argument);
    if (numbers.empty())
        return refuse(session, "No message specified");
    const pop3_msg* message = pop3srv_find_msg(session, numbers[0]);
    if (!message)
        return refuse(session, NO_MESSAGE_LEFT);
    sock_put_string(session.socket, "+OK\r\n");
    send_message(session, *message, numbers.size() > 1 ? std::max(txt_decimal(numbers[1]), 0) : 0);
}

void do_rset(pop3srv& session, std::string_view)
{
    for (pop3_msg& message : session.messages)
        message.deleted = false;
    session.highest = 0;
    send_totals(session);
}

struct pop3_command {
    std::string_view keyword;
    void (*run)(pop3srv&, std::string_view argument);
};

constexpr pop3_command authorization_commands[] = {{"USER ", do_user}, {"PASS ", do_pass}, {"QUIT", do_quit}};

constexpr pop3_command transaction_commands[] = {
    {"STAT", do_stat}, {"LIST", do_list}, {"RETR", do_retr}, {"DELE", do_dele}, {"NOOP", do_noop},
    {"LAST", do_last}, {"TOP", do_top},   {"RSET", do_rset}, {"QUIT", do_quit},
};

void dispatch(pop3srv& session, const sock_line& line, std::span<const pop3_command> commands, const char* unknown)
{
    const std::string_view text = line.text;
    for (const pop3_command& command : commands) {
        if (!line.cut && text.starts_with(command.keyword))
            return command.run(session, txt_trim(text.substr(command.keyword.size())));
    }
    refuse(session, unknown);
}

void pop3srv_command(pop3srv& session, const sock_line& line)
{
    if (session.state == pop3_state::authorization)
        dispatch(session, line, authorization_commands, "(AUTH) expected USER, PASS or QUIT");
    else
        dispatch(session, line, transaction_commands, "(TRANS) unsupported/unrecognized command");
}

}  // namespace

void pop3srv_session(Socket client)
{
    log_write(client, "open POP3");
    sock_user_timeout_set(client, IDLE_MS);
    sock_flushchar_set(client, std::nullopt);
    sock_printf(client, "+OK %s POP3 ready\r\n", host_name.c_str());
    pop3srv session{client};
    while (sock_flush_out(client) && session.state != pop3_state::finished) {
        const std::optional<sock_line> line = [&] {
            const Alarm limit(IDLE_MS);
            return sock_read_whole_line(client, LONGEST_COMMAND);
        }();
        if (!line)
            break;
        if (!line->text.empty())
            pop3srv_command(session, *line);
    }
    log_write(client, "close POP3");
}

}  // namespace zav
