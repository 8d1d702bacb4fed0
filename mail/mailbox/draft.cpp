#include "mail/mailbox/draft.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"

namespace zav {
namespace {

constexpr char WORD_END = '\n';
constexpr size_t CC_COLUMNS = 77;
constexpr size_t LONGEST_QUOTED_LINE = 126;
constexpr size_t LONGEST_RECIPIENT_LIST = 4096;

// SMTP carries an address between '<' and '>', so a server would act on less than was checked here.
bool fits_envelope(std::string_view address)
{
    return mail_text_is_plain(address) && address.find('>') == address.npos;
}

void skip_word_ends(std::string_view& text)
{
    while (text.starts_with(WORD_END))
        text.remove_prefix(1);
}

std::string take_until(std::string_view& text, const char* stops)
{
    std::string field(text.substr(0, text.find_first_of(stops)));
    text.remove_prefix(field.size());
    skip_word_ends(text);
    return field;
}

// False if `lead` is there and no field follows it.
bool take_field(std::string_view& text, char lead, const char* stops, std::string& field)
{
    if (!text.starts_with(lead))
        return true;
    text.remove_prefix(1);
    skip_word_ends(text);
    field = take_until(text, stops);
    return !field.empty();
}

// Empty unless there is one that can be used.
std::string first_address(std::string_view text)
{
    const std::string_view address = mail_addr_header(text, true).value_or("");
    return std::string(fits_envelope(address) ? address : "");
}

// A comma inside quotes or a comment does not separate addresses.
void add_addresses(mail_list& list, std::string_view text)
{
    std::string item;
    bool quoted = false;
    unsigned depth = 0;
    const auto end_item = [&] {
        if (std::string address = first_address(std::exchange(item, {})); !address.empty())
            mail_addr_add(list, std::move(address), mail_class::remote);
    };
    for (const char c : text) {
        if (c == ',' && !quoted && depth == 0) {
            end_item();
            continue;
        }
        quoted ^= c == '"';
        depth += c == '(';
        depth -= c == ')' && depth > 0;
        item += c;
    }
    end_item();
}

// What a reply takes from the header of a message.
struct original {
    std::string reply_to;
    std::string recipients;  // separated by commas
    std::string subject;
    std::string date;
    std::string id;
};

void note_header(original& found, const mail_piece& piece)
{
    if (piece.header == MAIL_TO || piece.header == MAIL_CC || piece.header == MAIL_APPARENTLY_TO) {
        if (found.recipients.size() <= LONGEST_RECIPIENT_LIST)
            found.recipients += piece.opens_header() ? ',' + std::string(piece.value()) : piece.text;
        return;
    }
    if (!piece.opens_header())
        return;
    const std::string value(piece.value().substr(0, LONGEST_QUOTED_LINE - (piece.text.size() - piece.value().size())));
    if (piece.header == MAIL_REPLY_TO || (piece.header == MAIL_FROM && found.reply_to.empty()))
        found.reply_to = first_address(piece.value());
    else if (piece.header == MAIL_SUBJECT)
        found.subject = txt_starts_nocase(value, "Re:") ? value : "Re: " + value;
    else if (piece.header == MAIL_DATE)
        found.date = value;
    else if (piece.header == MAIL_MESSAGE_ID)
        found.id = value;
}

std::string in_reply_to(const original& message)
{
    constexpr std::string_view NAME = "In-Reply-To: ";
    if (message.date.empty() && message.id.empty())
        return "";
    std::string text = std::string(NAME) + "your message ";
    if (!message.date.empty())
        text += "of " + message.date + ".\n" + std::string(message.id.empty() ? 0 : NAME.size(), ' ');
    return message.id.empty() ? text : text + message.id + '\n';
}

std::string header_line(mail_header header, const std::string& value)
{
    return mail_header_names[header] + value + '\n';
}

}  // namespace

std::optional<mbx_draft> mbx_parse_send(Args words)
{
    if (!std::ranges::all_of(words, mail_text_is_plain))
        return std::nullopt;
    const std::string joined = txt_join(words, {&WORD_END, 1});
    std::string_view rest = joined;

    mbx_draft draft{.to = take_until(rest, "\n@<$")};
    std::string host;
    if (draft.to.empty() || !take_field(rest, '@', "\n@<$", host) || !take_field(rest, '<', "\n<$", draft.from) ||
        !take_field(rest, '$', "\n", draft.bid))
        return std::nullopt;
    if (draft.from.starts_with('@') || (draft.bid.empty() && !rest.empty()))
        return std::nullopt;
    if (!host.empty())
        draft.to += '@' + host;
    return fits_envelope(draft.to) && fits_envelope(draft.from) ? std::optional(std::move(draft)) : std::nullopt;
}

mbx_draft area_reply_setup(mail_area& area)
{
    original found;
    MailScanner message = area_read_message(area, area.current);
    for (auto piece = message.next(); piece && piece->part != mail_part::separator; piece = message.next())
        note_header(found, *piece);
    if (found.recipients.size() > LONGEST_RECIPIENT_LIST)
        found.recipients.resize(found.recipients.rfind(',', LONGEST_RECIPIENT_LIST));
    mbx_draft reply{.to = found.reply_to, .subject = found.subject, .in_reply_to = in_reply_to(found)};
    add_addresses(reply.cc, found.recipients);
    return reply;
}

std::string mbx_sender(const mbx& m, const mbx_draft& draft)
{
    return (draft.from.empty() ? m.name : draft.from + '%' + m.name + ".bbs") + '@' + host_name;
}

std::string mbx_cc_text(const mail_list& cc)
{
    const std::string name = mail_header_names[MAIL_CC];
    std::string text;
    size_t line_start = 0;
    for (const mail_addr& recipient : cc) {
        text += text.empty() ? name : ", ";
        if (text.size() - line_start + recipient.address.size() > CC_COLUMNS) {
            text += '\n';
            line_start = text.size();
            text.append(name.size(), ' ');
        }
        text += recipient.address;
    }
    return cc.empty() ? "" : text + '\n';
}

bool mbx_write_headers(const mbx& m, const mbx_draft& draft, File& message)
{
    const std::string id =
        draft.bid.empty() ? std::to_string(mail_next_seq()) + '@' + host_name : draft.bid + '@' + m.name + ".bbs";
    std::string text = mail_header_names[MAIL_DATE] + mail_date();
    text += header_line(MAIL_MESSAGE_ID, '<' + id + '>');
    text += header_line(MAIL_FROM, mbx_sender(m, draft));
    text += header_line(MAIL_TO, draft.given_to.empty() ? draft.to : draft.given_to);
    text += mbx_cc_text(draft.cc);
    text += header_line(MAIL_SUBJECT, draft.subject);
    if (draft.type != ' ')
        text += header_line(MAIL_BBS_TYPE, {draft.type});
    return message.write(text + draft.in_reply_to + '\n');
}

}  // namespace zav
