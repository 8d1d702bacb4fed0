#include "mail/smtp/server.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/smtp/daemon.h"
#include "mail/smtp/protocol.h"
#include "mail/spool/deliver.h"
#include "mail/spool/mailfile.h"
#include "net/if/iface.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

// Ten times what RFC 821 asks for.
constexpr size_t MOST_RECIPIENTS = 1000;
// A message that has been relayed more often than this is going round in a circle (RFC 5321, 6.3).
constexpr size_t MOST_HOPS = 100;

// How long a client may take over each command, and over each line of a message (RFC 5321, 4.5.3.2.7), and to take
// something of a reply.
constexpr i64 IDLE_MS = 5 * 60'000;

constexpr const char* REPLY_OK = "250 Ok\n";
constexpr const char* REPLY_NOT_STORED = "452 Temp file write error\n";
constexpr const char* REPLY_UNRECOGNIZED = "500 Command unrecognized\n";
constexpr const char* REPLY_SYNTAX = "501 Syntax error\n";

// Kept in the station's heap, since a peer may take as long as it likes to send the text.
struct held_recipient : Record {
    HeapBytes address;
    mail_class type = mail_class::remote;
};

struct smtpsrv {
    Socket socket;
    std::optional<std::string> helo_name;
    std::string sender;
    List<held_recipient> recipients;
    bool offered_mail = false;
    bool took_mail = false;
    enum { open, quit, broken, silent } state = open;
};

// The station as the caller reached it: its name, or without one the address that the caller called.
std::string own_name(const Socket& s)
{
    return mail_host_name(sock_local_ip(s).address);
}

// After a read that failed.
void lose(smtpsrv& session)
{
    session.state = sock_errno == SOCK_TIMED_OUT ? smtpsrv::silent : smtpsrv::broken;
}

void hold_recipients(smtpsrv& session, const mail_list& added)
{
    held_recipient* const before = session.recipients.front();
    for (const mail_addr& one : added) {
        held_recipient& held = session.recipients.insert(before, mem_new_wait<held_recipient>());
        held.address = HeapBytes::copy_wait(one.address);
        held.type = one.type;
    }
}

mail_list take_recipients(smtpsrv& session)
{
    mail_list all;
    for (const held_recipient& held : std::exchange(session.recipients, {}))
        all.push_back({std::string(held.address.text()), held.type});
    return all;
}

// Each verb gives its reply.

std::string do_helo(smtpsrv& session, const std::string& name)
{
    session.helo_name = name;
    return txt_printf("250 %s, Share and Enjoy!\n", own_name(session.socket).c_str());
}

std::string do_noop(smtpsrv&, const std::string&)
{
    return REPLY_OK;
}

std::string do_mail(smtpsrv& session, const std::string& argument)
{
    const std::optional<std::string_view> sender = mail_addr_angle(argument);
    if (!sender)
        return REPLY_SYNTAX;
    session.sender = *sender;
    session.offered_mail = true;
    return REPLY_OK;
}

std::string do_quit(smtpsrv& session, const std::string&)
{
    session.state = smtpsrv::quit;
    return "221 Closing\n";
}

std::string do_rcpt(smtpsrv& session, const std::string& argument)
{
    const std::optional<std::string_view> given = mail_addr_angle(argument);
    if (!given)
        return REPLY_SYNTAX;
    if (session.recipients.size() >= MOST_RECIPIENTS || (!session.recipients.empty() && !mem_plenty()))
        return "452 Too many recipients\n";
    std::string address = mail_rewrite(*given).value_or(std::string(*given));
    mail_list added;
    const bool known = [&] {
        const OwnedProc watch = sock_watch_peer(session.socket);  // a name server's answer is nobody's once he has gone
        return mail_add_recipient(added, address);
    }();
    if (!known)
        return txt_printf("550 <%s> address unknown\n", address.c_str());
    hold_recipients(session, added);
    return REPLY_OK;
}

std::string do_help(smtpsrv&, const std::string&)
{
    return "214-Commands:\n214-HELO NOOP MAIL QUIT RCPT HELP DATA RSET EXPN\n214 End\n";
}

bool write_trace_header(File& message, const smtpsrv& session)
{
    const std::string from = session.helo_name ? "from " + *session.helo_name + ' ' : "";
    return message.printf("%s%sby %s with SMTP\n\tid AA%d ; %s", mail_header_names[MAIL_RECEIVED], from.c_str(),
                          own_name(session.socket).c_str(), mail_next_seq(), mail_date().c_str());
}

std::string smtpsrv_data(smtpsrv& session, const std::string&)
{
    if (session.recipients.empty())
        return "503 Need RCPT (recipient)\n";
    File message = File::temporary();
    if (!message || !write_trace_header(message, session))
        return REPLY_NOT_STORED;
    sock_put_string(session.socket, "354 Enter mail, end with .\n");
    if (!mail_recv_text(session.socket, message, mail_padding::any_dot, IDLE_MS)) {
        lose(session);
        return "";
    }
    const mail_list recipients = take_recipients(session);
    if (mail_hop_count(message) > MOST_HOPS)
        return "554 Too many hops\n";
    if (!mail_deliver(message, session.sender, recipients))
        return REPLY_NOT_STORED;
    session.took_mail = true;
    return "250 Sent\n";
}

std::string do_rset(smtpsrv& session, const std::string&)
{
    session.recipients.clear();
    return "250 Reset state\n";
}

std::string do_expn(smtpsrv&, const std::string& name)
{
    if (name.empty())
        return REPLY_SYNTAX;
    const std::string rewritten = mail_rewrite(name).value_or(name);
    mail_list members;
    mail_alias(members, rewritten);
    if (rewritten == name && members.size() == 1 && members.front().address == name)
        return txt_printf("550 No alias for <%s>\n", name.c_str());
    std::string reply;
    for (const mail_addr& member : members)
        reply += txt_printf("250%c%s\n", &member == &members.back() ? ' ' : '-', member.address.c_str());
    return reply;
}

struct smtp_verb {
    std::string_view name;
    std::string (*answer)(smtpsrv&, const std::string& argument);
};

constexpr smtp_verb smtpsrv_verbs[] = {
    {"helo", do_helo}, {"noop", do_noop},      {"mail from:", do_mail}, {"quit", do_quit}, {"rcpt to:", do_rcpt},
    {"help", do_help}, {"data", smtpsrv_data}, {"rset", do_rset},       {"expn", do_expn},
};

std::string answer(smtpsrv& session, const sock_line& line)
{
    const std::string command = txt_lower(line.text);
    const smtp_verb* verb =
        std::ranges::find_if(smtpsrv_verbs, [&](const smtp_verb& row) { return command.starts_with(row.name); });
    if (line.cut || verb == std::end(smtpsrv_verbs))
        return REPLY_UNRECOGNIZED;
    const std::string argument(txt_trim(command.substr(verb->name.size())));
    return mail_text_is_plain(argument) ? verb->answer(session, argument) : REPLY_SYNTAX;
}

// A run follows a session, so a job that stays queued could call up the next try at once, and for ever: here if the
// client was the station's own, and else by way of another station that cannot take our mail either.
void run_queue_after(const smtpsrv& session, bool own_client)
{
    const bool turned_away = session.offered_mail && session.state == smtpsrv::quit;
    if (!session.took_mail && own_client)
        smtp_daemon_for_others();
    else if (session.took_mail || !turned_away)
        smtp_daemon();
}

}  // namespace

void smtpsrv_session(Socket client)
{
    const bool own_client = if_by_addr(sock_peer_ip(client).address) != nullptr;
    sock_mode_set(client, sock_mode::ascii);
    sock_user_timeout_set(client, IDLE_MS);
    log_write(client, "open SMTP");
    sock_printf(client, "220 %s SMTP ready\n", own_name(client).c_str());
    smtpsrv session{client};
    while (session.state == smtpsrv::open) {
        const std::optional<sock_line> line = [&] {
            const Alarm limit(IDLE_MS);
            return sock_read_whole_line(client, SMTP_LONGEST_LINE);
        }();
        if (!line) {
            lose(session);
            break;
        }
        // A client who has reset the connection has gone, and nothing more of what he sent is done.
        if (sock_connection_broken(client)) {
            session.state = smtpsrv::broken;
            break;
        }
        sock_put_string(client, answer(session, *line));
    }
    if (session.state == smtpsrv::silent)
        sock_printf(client, "421 %s Timeout, closing channel\n", own_name(client).c_str());
    log_write(client, "close SMTP");
    run_queue_after(session, own_client);
}

}  // namespace zav
