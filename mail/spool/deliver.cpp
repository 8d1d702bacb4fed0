#include "mail/spool/deliver.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/spool/mailfile.h"
#include "mail/spool/queue.h"
#include "mail/spool/transaction.h"
#include "platform/console.h"

namespace zav {
namespace {

// Rewinds the message and shows `visit` the pieces of its header. False if the message ends inside its header.
bool walk_header(File& message, const std::function<void(const line_piece&)>& visit)
{
    message.seek(0);
    LineReader lines(message);
    while (const std::optional<line_piece> piece = lines.next()) {
        if (piece->is_line(""))
            return true;
        visit(*piece);
    }
    return false;
}

// What the header says about the handling of a message.
struct header_facts {
    size_t hops = 0;
    bool names_recipients = false;
    std::string receipt_to;
    std::string errors_to;
};

header_facts read_facts(File& message)
{
    header_facts facts;
    walk_header(message, [&](const line_piece& piece) {
        const mail_header type = piece.first ? mail_header_type(piece.text) : MAIL_NO_HEADER;
        if (type == MAIL_TO || type == MAIL_CC)
            facts.names_recipients = true;
        else if (type == MAIL_RECEIVED)
            ++facts.hops;
        else if (type == MAIL_RECEIPT_TO)
            facts.receipt_to = mail_addr_header(piece.text).value_or("");
        else if (type == MAIL_ERRORS_TO && facts.errors_to.empty())
            facts.errors_to = mail_addr_header(piece.text).value_or("");
    });
    return facts;
}

bool write_copy(File& out, File& message, const std::string& sender, const std::string& added_headers)
{
    out.printf("From %s %s\n", sender.c_str(), pc_time_text().c_str());
    if (walk_header(message, [&](const line_piece& piece) { mail_write_escaped(out, piece); }))
        out.write(added_headers + '\n');
    LineReader body(message);
    while (const std::optional<line_piece> piece = body.next())
        mail_write_escaped(out, *piece);
    return !message.failed() && out.write("\n");
}

// The news of a copy and its receipt wait until every copy of the message is kept.
bool deliver_here(MailTransaction& transaction, File& message, const std::string& sender, std::string_view address)
{
    const std::string name = mail_cut_name(address.substr(0, address.find('@')));
    if (!transaction.holds(name) && mail_is_locked(station_file::mail_directory, name))
        return mail_queue(transaction, message, host_name, {{name, mail_class::local}}, sender);

    const header_facts facts = read_facts(message);
    const std::string added = facts.names_recipients ? "" : mail_header_names[MAIL_APPARENTLY_TO] + name + '\n';
    mail_make_directories(mail_file_path(name));
    if (!transaction.extend(name, [&](File& out) { return write_copy(out, message, sender, added); }))
        return false;
    transaction.then([&message, sender, name, receipt_to = facts.receipt_to] {
        pc_console_printf("New mail arrived for %s from <%s>%c\n", name.c_str(), sender.c_str(),
                          smtp_quiet ? ' ' : '\a');
        if (!receipt_to.empty())
            mail_notice(message, receipt_to, mail_notice_kind::receipt);
        mail_log("deliver: To: %s From: %s", name.c_str(), sender.c_str());
    });
    return true;
}

// One job for each host.
bool queue_remote(MailTransaction& transaction, File& message, std::string_view sender, mail_list left)
{
    std::erase_if(left, [](const mail_addr& recipient) { return recipient.type != mail_class::remote; });
    while (!left.empty()) {
        const std::string host = mail_addr_host(left.front().address);
        const auto at_host = [&](const mail_addr& other) {
            return txt_equal_nocase(mail_addr_host(other.address), host);
        };
        mail_list group;
        std::ranges::copy_if(left, std::front_inserter(group), at_host);
        std::erase_if(left, at_host);
        if (!mail_queue(transaction, message, host, group, sender))
            return false;
        proc_yield();
    }
    return true;
}

void write_notice_header(File& notice, const std::string& to, const char* subject)
{
    notice.printf("%s%s", mail_header_names[MAIL_DATE], mail_date().c_str());
    const std::string station = mail_host_name();
    notice.printf("%s<%d@%s>\n", mail_header_names[MAIL_MESSAGE_ID], mail_next_seq(), station.c_str());
    notice.printf("%sMAILER-DAEMON@%s (Mail Delivery Subsystem)\n", mail_header_names[MAIL_FROM], station.c_str());
    notice.printf("%s%s\n", mail_header_names[MAIL_TO], to.c_str());
    notice.printf("%s%s\n\n", mail_header_names[MAIL_SUBJECT], subject);
}

void quote_header(File& notice, File& message, const char* title)
{
    notice.printf("  ===== %s follows ====\n", title);
    walk_header(message, [&](const line_piece& piece) { mail_write_piece(notice, piece); });
}

void write_receipt(File& notice, const std::string& to, File& message)
{
    write_notice_header(notice, to, "Return receipt");
    quote_header(notice, message, "Message header");
}

void write_failure(File& notice, const std::string& to, File& message, std::span<const std::string> transcript)
{
    write_notice_header(notice, to, "Failed mail");
    notice.write("  ===== transcript follows =====\n\n");
    for (const std::string& line : transcript)
        notice.write(line + '\n');
    notice.write("\n");
    quote_header(notice, message, "Unsent message");
    notice.write("\n");
    mail_copy_rest(message, notice);
}

}  // namespace

bool mail_deliver(File& message, std::string_view sender, const mail_list& recipients)
{
    if (!message.flush() || !mail_text_is_plain(sender))
        return false;
    if (smtp_mode == mail_mode::queue)
        return mail_rqueue(message, sender, recipients);
    // A message that cannot be kept for every recipient is kept for none, or a sender who tries again later would
    // hand the same copies over twice (RFC 5321, 6.1).
    MailTransaction transaction;
    if (!queue_remote(transaction, message, sender, recipients))
        return false;
    for (const mail_addr& to : recipients) {
        if (to.type == mail_class::local && !deliver_here(transaction, message, std::string(sender), to.address))
            return false;
        proc_yield();  // every copy waits for the disk, and a long list must not stop the station
    }
    transaction.keep();
    return true;
}

size_t mail_hop_count(File& message)
{
    return read_facts(message).hops;
}

mail_outcome mail_file_to(File& message, std::string_view sender, std::string address)
{
    mail_list recipients;
    if (!mail_add_recipient(recipients, address))
        return mail_outcome::nobody;
    return mail_deliver(message, sender, recipients) ? mail_outcome::sent : mail_outcome::failed;
}

mail_outcome mail_notice(File& message, std::string_view address, mail_notice_kind kind,
                         std::span<const std::string> transcript)
{
    std::string to = kind == mail_notice_kind::failure || address.empty() ? read_facts(message).errors_to : "";
    if (to.empty())
        to = address;
    if (to.empty())
        return mail_outcome::nobody;
    File notice = File::temporary();
    if (!notice)
        return mail_outcome::failed;
    if (kind == mail_notice_kind::failure)
        write_failure(notice, to, message, transcript);
    else
        write_receipt(notice, to, message);
    // With no sender, a notice that fails in its turn causes no further one.
    return message.failed() ? mail_outcome::failed : mail_file_to(notice, "", to);
}

}  // namespace zav
