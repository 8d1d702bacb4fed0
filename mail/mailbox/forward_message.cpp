#include "mail/mailbox/forward_message.h"

#include <algorithm>

#include "apps/telnet/protocol.h"
#include "ax25/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/forward_file.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr size_t CALL_LENGTH = 6;
constexpr size_t BID_LENGTH = 12;
constexpr i64 SECONDS_AN_HOUR = 3600;

std::string_view before(std::string_view text, char delimiter)
{
    return text.substr(0, text.find(delimiter));
}

// ---- The offer ----

std::string sender_of(std::string_view from)
{
    const std::vector<std::string> words = fwd_words(mail_addr_header(from, true).value_or(""));
    return words.empty() ? "" : words[0].substr(0, CALL_LENGTH);
}

// An id that ends in ".bbs" came from another BBS, and goes on as it came.
std::string bid_of(std::string_view message_id)
{
    std::string id(mail_addr_angle(message_id).value_or(""));
    if (const size_t at = id.find('@'); at != id.npos && txt_lower(id).ends_with(".bbs"))
        id.resize(at);
    else if (at != id.npos)
        id[at] = '_';
    return id.substr(0, BID_LENGTH);
}

// A CR would end the line that the value is sent in.
void note_header(fwd_message& message, const mail_piece& line)
{
    const std::string_view value = before(line.value(), '\r');
    if (line.header == MAIL_FROM)
        message.sender = sender_of(value);
    else if (line.header == MAIL_TO)
        message.to = mail_addr_header(value, true).value_or("");
    else if (line.header == MAIL_MESSAGE_ID)
        message.bid = bid_of(value);
    else if (line.header == MAIL_SUBJECT)
        message.subject = value;
    else if (line.header == MAIL_BBS_TYPE && !value.empty())
        message.type = value.front();
}

// "joe @ bbs", from "joe%bbs@gateway", "joe@bbs" or "joe".
std::string recipient_text(const mbx& m, std::string_view to)
{
    const size_t cut = to.find(to.find('%') != to.npos ? '%' : '@');
    std::string_view name = to.substr(0, cut);
    std::string_view host = cut == to.npos ? "" : before(to.substr(cut + 1), '@');
    if (name.size() > CALL_LENGTH)
        name = host = m.area.name;
    if (host.empty())
        host = name;
    if (!m.flags.hierarchical)
        host = before(host.substr(0, CALL_LENGTH), '.');
    return std::string(name.substr(0, CALL_LENGTH)).append(" @ ").append(host);
}

// ---- The R: line ----

// The time of day as it is written, whatever zone follows: "Sat, 05 Dec 2026 16:13:51 +0100".
std::optional<civil_time> read_date(std::string_view text)
{
    constexpr int MONTHS = 12;
    std::vector<std::string> words = txt_split(text, " \t,:");
    if (!words.empty() && txt_is_letter(words[0][0]))
        words.erase(words.begin());
    const auto number = [&](size_t index, size_t most_digits) {
        const bool good = index < words.size() && words[index].size() <= most_digits &&
                          std::ranges::all_of(words[index], txt_is_digit);
        return good ? txt_decimal(words[index]) : -1;
    };
    civil_time t{.year = number(2, 4), .day = number(0, 2), .hour = number(3, 2), .minute = number(4, 2)};
    if (t.year < 0 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59)
        return std::nullopt;
    if (t.year < 1000)
        t.year += 1900;
    while (t.month <= MONTHS && !txt_starts_nocase(words[1], pc_month_name(t.month)))
        ++t.month;
    return t.month <= MONTHS ? std::optional(t) : std::nullopt;
}

std::string fwd_date(std::string_view text)
{
    const std::optional<civil_time> local = read_date(text);
    const civil_time t =
        pc_utc_time(local ? pc_calendar_time(*local) - mbx_settings.utc * SECONDS_AN_HOUR : pc_calendar_now());
    return txt_printf("%02d%02d%02d/%02d%02dz", t.year % 100, t.month, t.day, t.hour, t.minute);
}

std::string_view behind(std::string_view text, std::string_view mark)
{
    const size_t at = text.rfind(mark);
    return at == text.npos ? "" : text.substr(at + mark.size());
}

std::string routing_line(std::string_view received)
{
    const std::string call(before(ax25_call_format(ax25_mycall), '-'));
    return txt_printf("R:%s @:%s.%s [%s] %s #:%u Z:%s", fwd_date(behind(received, ";")).c_str(), call.c_str(),
                      mbx_settings.haddress.c_str(), mbx_settings.fwdinfo.c_str(), mbx_settings.qth.c_str(),
                      static_cast<u32>(txt_decimal(behind(received, "id AA"))), mbx_settings.zipcode.c_str());
}

// ---- The text ----

// "/EX" and ^Z end a text and ^A aborts it.
bool would_end_text(std::string_view line)
{
    constexpr std::string_view end = "/ex";
    if (txt_starts_nocase(line, end))
        return line.size() == end.size() || !txt_is_letter(line[end.size()]);
    return line.starts_with('\x1a') || line.starts_with('\x01');
}

// The peer would take a CR for the end of a line. A BBS of this kind takes a lone byte 255 for the start of a telnet
// command over any link; on a telnet connection the socket itself sends it twice.
bool send_piece(Socket s, const line_piece& piece)
{
    const bool doubles = s && !s->telnet_text;
    std::string text = piece.first && would_end_text(piece.text) ? " " : "";
    for (const char c : piece.text)
        text.append(doubles && static_cast<u8>(c) == TELNET_IAC ? 2 : 1, c == '\r' ? ' ' : c);
    return sock_put_string(s, piece.last ? text + '\n' : text);
}

// The others are said by the S line, the subject and the R: line, or are this station's own marks.
bool header_travels(mail_header kind)
{
    constexpr mail_header held_back[] = {MAIL_TO,     MAIL_DATE,     MAIL_SUBJECT,
                                         MAIL_STATUS, MAIL_BBS_TYPE, MAIL_FORWARDED_TO};
    return mbx_settings.smtptoo && std::ranges::count(held_back, kind) == 0;
}

// Reads up to the body, and gives the header lines that go with the message. The R: line stands for the first
// "Received: " line and whatever comes before that.
std::vector<mail_piece> travelling_header(MailScanner& scanner, bool has_received)
{
    std::vector<mail_piece> header;
    bool passed_received = !has_received;
    bool travels = false;
    for (auto piece = scanner.next(); piece && piece->part != mail_part::separator; piece = scanner.next()) {
        if (piece->opens_header()) {
            travels = passed_received && header_travels(piece->header);
            passed_received |= piece->header == MAIL_RECEIVED;
            if (piece->header == MAIL_FROM)
                piece->text.insert(0, 1, '>');
        }
        if (travels)
            header.push_back(std::move(*piece));
    }
    return header;
}

// The R: lines with which a body from another BBS begins, and the piece after them.
std::optional<mail_piece> send_routing_lines(Socket s, MailScanner& scanner, bool& sound)
{
    std::optional<mail_piece> piece = scanner.next();
    bool any = false;
    for (; sound && piece && (piece->begins("R:") || (any && !piece->first)); piece = scanner.next()) {
        sound = send_piece(s, *piece);
        any = true;
    }
    // The empty line that ended them ends them still.
    return any && piece && piece->is_line("") ? scanner.next() : piece;
}

}  // namespace

std::optional<fwd_message> fwd_examine(mbx& m, size_t number, bool is_public, std::string_view destination)
{
    if (!is_public && m.area.message(number).read)
        return std::nullopt;
    fwd_message message{.number = number, .is_public = is_public, .type = is_public ? 'B' : 'P'};
    bool in_first_received = false;
    MailScanner scanner = area_read_message(m.area, number);
    for (auto piece = scanner.next(); piece && piece->part != mail_part::separator; piece = scanner.next()) {
        if (piece->opens_header()) {
            if (piece->header == MAIL_FORWARDED_TO && txt_equal_nocase(txt_trim(piece->value()), m.name))
                return std::nullopt;
            note_header(message, *piece);
            in_first_received = piece->header == MAIL_RECEIVED && message.received.empty();
        }
        if (in_first_received && message.received.size() < MAIL_PIECE)
            message.received += piece->text;
    }
    if (message.sender.empty() || (message.to.empty() && destination.empty()))
        return std::nullopt;
    return message;
}

std::string fwd_make_cmd(const mbx& m, const fwd_message& message, std::string_view destination)
{
    std::string line{'S', message.type, ' '};
    if (destination.empty())
        line += recipient_text(m, message.to);
    else
        line += m.flags.hierarchical ? destination : before(destination, '.');
    line += " < " + message.sender + ' ';
    if (message.is_public && m.flags.bbs && !message.bid.empty())
        line += '$' + message.bid;
    return txt_upper(line);
}

bool fwd_send_line(Socket s, const std::string& line)
{
    return send_piece(s, {line});
}

bool fwd_send_msg(mbx& m, const fwd_message& message)
{
    MailScanner scanner = area_read_message(m.area, message.number);
    const std::vector<mail_piece> header = travelling_header(scanner, !message.received.empty());
    // Ours goes on top of the R: lines of the BBSes before us, and one empty line follows them all.
    bool sound = fwd_send_line(m.socket, message.subject) && fwd_send_line(m.socket, routing_line(message.received));
    std::optional<mail_piece> piece = send_routing_lines(m.socket, scanner, sound);
    for (auto line = header.begin(); sound && line != header.end(); ++line)
        sound = send_piece(m.socket, *line);
    for (sound = sound && sock_put_char(m.socket, '\n'); sound && piece; piece = scanner.next())
        sound = send_piece(m.socket, *piece);
    return sound && !m.area.copy.failed() && sock_put_string(m.socket, "/EX\n") && sock_flush_out(m.socket);
}

}  // namespace zav
