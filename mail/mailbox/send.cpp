// The send command, with which a user writes a message and a BBS hands one over.
// Every message becomes a job for the SMTP client, even one for this station.

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/draft.h"
#include "mail/mailbox/input.h"
#include "mail/smtp/daemon.h"
#include "mail/spool/queue.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr char REPLY = 'R';
constexpr char FORWARD = 'F';
constexpr const char* SYSOP = "sysop";

// From a BBS these two letters are message types like any other.
bool user_gave(const mbx& m, char letter)
{
    // mbx_dispatch has put the second letter of the command here, in upper case, or a blank if
    // there was none.
    return !m.flags.bbs && m.letter == letter;
}

// Gives false so that a check can say why it fails and return in one statement.
bool refuse(const std::string& text)
{
    sock_out_string(text);
    return false;
}

// ---- Bulletin ids ----

bool mbx_bid_seen(std::string_view bid)
{
    // The part after the first underscore names the station of origin. With the host name
    // "n0call.example", the id "123_N0CALL" counts as seen without a look at the file.
    const size_t underscore = bid.find('_');
    const std::string_view origin = underscore == bid.npos ? "" : bid.substr(underscore + 1);
    // Every name starts with the empty string, so without the first test an id that has no
    // underscore would always count as seen.
    if (!origin.empty() && txt_starts_nocase(host_name, origin))
        return true;
    File history = File::open(path_file_name(station_file::history), file_mode::read);
    while (const std::optional<std::string> line = history.read_line()) {
        if (txt_equal_nocase(*line, bid))
            return true;
    }
    return false;
}

bool is_duplicate(const mbx& m, const mbx_draft& draft)
{
    // Replies and messages without an id are never duplicates.
    return m.letter != REPLY && !draft.bid.empty() && mbx_bid_seen(draft.bid);
}

void record_bid(const std::string& bid)
{
    if (bid.empty())
        return;
    // One id to a line, which is the form that mbx_bid_seen compares. If the file cannot be opened
    // the id is not kept, but the message still goes out.
    if (File history = File::open(path_file_name(station_file::history), file_mode::append, file_access::owner))
        history.write(bid + '\n');
}

// ---- Who may write to whom ----

bool mbx_is_local(std::string_view address)
{
    // An address with routing in it is never local, even if it names this host.
    if (address.find_first_of("@%!") != address.npos)
        return false;
    std::vector<std::string> names = area_public_names();
    // Only the first label of the host name, or the whole name if it has no dot.
    names.push_back(host_name.substr(0, host_name.find('.')));
    names.emplace_back(SYSOP);
    return std::ranges::any_of(names, [&](const std::string& name) { return txt_equal_nocase(name, address); });
}

// What the sysop writes here comes from "sysop@host", and may be answered.
bool passes_sysop_limit(const mbx& m, std::string_view address)
{
    // The inner brackets matter: SYSOP is a plain pointer, and adding the character to it first
    // would move the pointer instead of joining text.
    return !m.has(PERM_TO_SYSOP_ONLY) || txt_equal_nocase(address, SYSOP) ||
           (user_gave(m, REPLY) && txt_equal_nocase(address, SYSOP + ('@' + host_name)));
}

bool passes_local_limit(const mbx& m, std::string_view rewritten)
{
    // The station's ban on third party mail spares sysops, but the user's own PERM_TO_LOCAL_ONLY
    // binds them as well.
    const bool limited = (!third_party_flag && !m.has(PERM_SYSOP)) || m.has(PERM_TO_LOCAL_ONLY);
    return !limited || mbx_is_local(rewritten);
}

bool may_copy_to(const mbx& m, const std::string& address)
{
    // The first limit looks at the address as written and the second at the rewritten one, as
    // accept_destination does for the main recipient.
    return passes_sysop_limit(m, address) && passes_local_limit(m, mail_rewrite(address).value_or(address));
}

// ---- Before the text ----

bool may_quote(const mbx& m, i64 number)
{
    return mbx_permitted(!m.has(PERM_NO_READING)) && area_has_messages(m.area) && area_has_number(m.area, number);
}

std::optional<mbx_draft> draft_reply(Args args, mbx& m)
{
    const i64 number = args.size() > 1 ? txt_decimal(args[1]) : static_cast<i64>(m.area.current);
    if (!may_quote(m, number))
        return std::nullopt;
    // area_reply_setup is given only the area, so the choice of message reaches it through
    // area.current, which stays there afterwards.
    m.area.current = number;
    mbx_draft reply = area_reply_setup(m.area);
    // Copies that this user may not send are dropped without a word. The main recipient is checked
    // later, in accept_destination, which does give a reason.
    std::erase_if(reply.cc, [&m](const mail_addr& recipient) { return !may_copy_to(m, recipient.address); });
    return reply;
}

std::optional<mbx_draft> draft_from_words(Args args, const mbx& m)
{
    std::optional<mbx_draft> draft = mbx_parse_send(args.subspan(1));
    if (!draft) {
        sock_out_string(m.flags.bbs ? "NO - syntax error\n"
                                    : "S command syntax error - format is:\n"
                                      "  S[F] name [@ host] [< from_addr] [$bulletin_id]\n"
                                      "  SR [number]\n");
        return std::nullopt;
    }
    // A forward will quote the current message, so the user needs the right to read it and the
    // message has to exist before he is asked for a subject.
    if (user_gave(m, FORWARD))
        return may_quote(m, static_cast<i64>(m.area.current)) ? draft : std::nullopt;
    draft->type = m.letter;
    return draft;
}

// Which may ask a name server, whose answer nobody is left to take once the caller has gone.
mail_class classify_for(const mbx& m, std::string& address)
{
    const OwnedProc watch = sock_watch_peer(m.socket);
    return mail_classify_addr(address);
}

// Rewrites the destination, and says why if the message cannot go there.
bool accept_destination(const mbx& m, mbx_draft& draft)
{
    // Has to come before the rewriting, since it compares the name that was typed.
    if (!passes_sysop_limit(m, draft.to))
        return refuse("Sorry, to 'sysop' only\n");
    if (is_duplicate(m, draft))
        return refuse((m.flags.bbs ? "NO - Already have " : "Already have ") + draft.bid + '\n');
    // given_to is filled only when the rules changed something, so an empty one means that
    // draft.to is what was given. queue_message relies on this.
    if (std::string rewritten = mail_rewrite(draft.to).value_or(draft.to); rewritten != draft.to)
        draft.given_to = std::exchange(draft.to, std::move(rewritten));
    // Tests the rewritten address, because a rule may turn a local name into one on another host.
    if (!passes_local_limit(m, draft.to))
        return refuse(MBX_NO_THIRD_PARTY);
    if (!m.flags.bbs && (!draft.given_to.empty() || m.letter == REPLY))
        sock_out_printf("To: %s\n", draft.to.c_str());
    // classify_for takes the address by reference and may change it, so draft.to can differ from
    // here on.
    if (draft.to.empty() || classify_for(m, draft.to) == mail_class::bad)
        return refuse(m.flags.bbs ? "NO - bad address\n" : "Bad user or host name\n");
    sock_out_string(mbx_cc_text(draft.cc));
    return true;
}

bool take_subject(mbx& m, mbx_draft& draft)
{
    m.state = mbx_state::subject;
    // The subject of a reply is already in the draft, so nothing is read.
    if (user_gave(m, REPLY)) {
        sock_out_printf("Subject: %s\n", draft.subject.c_str());
        return true;
    }
    sock_out_string(m.flags.bbs ? "OK\n" : "Subject: ");
    const std::optional<std::string> line = mbx_read_line(m.socket);
    draft.subject = line.value_or("");
    // An empty line is accepted as an empty subject. Only a missing line, as when the caller has
    // gone, stops the message.
    return line.has_value();
}

// ---- The text ----

void area_copy_msg(mail_area& area, size_t number, File& to)
{
    MailScanner message = area_read_message(area, number);
    while (const std::optional<mail_piece> piece = message.next())
        mail_write_piece(to, *piece);
}

mbx_text_end take_text(mbx& m, File& message)
{
    m.state = mbx_state::text;
    // The text of a forward is the current message alone. Nothing is read from the user, so it
    // cannot be aborted or cut off.
    if (user_gave(m, FORWARD)) {
        message.write("----- Forwarded message -----\n\n");
        area_copy_msg(m.area, m.area.current, message);
        message.write("----- End of forwarded message -----\n");
        return mbx_text_end::finished;
    }
    if (!m.flags.bbs)
        sock_out_printf("Enter message.  %s", MBX_HOW_TO_END);
    return mbx_read_text(m, message, MBX_LINE_LENGTH);
}

void add_signature(const std::string& author, File& message)
{
    File signature = File::open(mail_spool_path(station_file::signatures, author, ".sig"), file_mode::read);
    while (const std::optional<std::string> line = signature.read_line())
        message.write(*line + '\n');
}

// This station's own server passes the copies on, and applies the rewrite rules to a local name once more.
bool queue_message(const mbx& m, mbx_draft& draft, File& message)
{
    // Host and sender are worked out before the recipient list is touched, since that list is
    // draft.cc itself.
    const std::string host = mail_addr_host(draft.to);
    const std::string sender = mbx_sender(m, draft);
    // True if the rules turned the given address into a name without a host. The given form is
    // then queued, so that the rules are not applied to their own result.
    const bool as_given = draft.to.find('@') == draft.to.npos && !draft.given_to.empty();
    mail_list& recipients = draft.cc;

    MailTransaction transaction;
    // Copies for a message to another host become a job of their own for this station, and the
    // exchange empties the list. If "to" is on host B with two copies, the first job holds the two
    // copies and the second only the recipient on B. If "to" is on this host, the exchange is not
    // reached and all share one job.
    if (!recipients.empty() && !txt_equal_nocase(host, host_name) &&
        !mail_queue(transaction, message, host_name, std::exchange(recipients, {}), sender))
        return false;
    mail_addr_add(recipients, as_given ? draft.given_to : draft.to, mail_class::remote);
    if (!mail_queue(transaction, message, host, recipients, sender))
        return false;
    // Reached only when every job needed has been queued.
    transaction.keep();
    return true;
}

// False if the message is lost against the sender's will.
bool take_message(mbx& m, mbx_draft& draft)
{
    File message = File::temporary();
    if (!message || !mbx_write_headers(m, draft, message))
        return refuse("Can't create temp file for mail\n");
    const mbx_text_end end = take_text(m, message);
    // Counts as success, since the sender wanted it so.
    if (end == mbx_text_end::aborted) {
        sock_out_string("Aborted.\n");
        return true;
    }
    // A message that a BBS did not finish is dropped, and false makes mbxcmd_send hang up. One
    // from a user goes on to be queued with what has arrived.
    if (m.flags.bbs && end == mbx_text_end::cut_off)
        return false;
    // Another BBS may have brought the same bulletin in the meantime.
    if (m.flags.bbs && is_duplicate(m, draft))
        return true;
    // Mail from a BBS is only passing through and gets no signature.
    if (!m.flags.bbs)
        add_signature(draft.from.empty() ? m.name : draft.from, message);

    // The flush comes first, so that a failed write stops the message before a job is made from
    // it.
    const bool queued = message.flush() && queue_message(m, draft, message);
    // An id is recorded only for a queued message. Otherwise a second offer of the bulletin would
    // be refused although the first was lost.
    if (queued)
        record_bid(draft.bid);
    smtp_daemon();
    return queued || refuse("Couldn't queue message for delivery\n");
}

}  // namespace

int mbxcmd_send(Args args, mbx& m)
{
    if (!mbx_passes_secure(m))
        return 0;
    // The checks run before any text is asked for, and each has told the caller its reason. The
    // session then goes on, for a BBS too.
    std::optional<mbx_draft> draft = user_gave(m, REPLY) ? draft_reply(args, m) : draft_from_words(args, m);
    if (!draft || !accept_destination(m, *draft))
        return 0;
    const bool taken = take_subject(m, *draft) && take_message(m, *draft);
    // Once the subject has been asked for, a failure ends the session of a BBS, while a user
    // returns to the prompt.
    return taken || !m.flags.bbs ? 0 : MBX_HANG_UP;
}

}  // namespace zav
