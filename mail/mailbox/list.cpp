// The list of an area's messages, one line each.

#include <algorithm>

#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr char LAST_FEW = 'L';

struct heading {
    std::string sender;
    std::string date;
    std::string subject;
    char type = ' ';
};

// " 5 Dec 16:13" from "Sat, 5 Dec 2026 16:13:51", however many digits the year has.
std::string short_date(std::string_view text)
{
    constexpr size_t SHORTEST = std::string_view("5 Dec 26 16:13:51").size();
    constexpr size_t DAY_AND_MONTH = std::string_view("05 Dec").size();
    constexpr size_t TIME = std::string_view(" 16:13").size();

    text = txt_trim(text.substr(text.find(',') + 1));
    if (text.size() < SHORTEST)
        return "";
    const std::string date = (text[1] == ' ' ? " " : "") + std::string(text);
    const size_t after_year = std::min(date.find_first_not_of("0123456789", DAY_AND_MONTH + 1), date.size());
    return date.substr(0, DAY_AND_MONTH) + date.substr(after_year, TIME);
}

heading read_heading(mail_area& area, size_t number)
{
    heading found;
    MailScanner message = area_read_message(area, number);
    for (auto piece = message.next(); piece && piece->part != mail_part::separator; piece = message.next()) {
        if (!piece->opens_header())
            continue;
        if (piece->header == MAIL_FROM)
            found.sender = mail_addr_header(piece->text).value_or("");
        else if (piece->header == MAIL_DATE)
            found.date = short_date(piece->value());
        else if (piece->header == MAIL_SUBJECT)
            found.subject = piece->value();
        else if (piece->header == MAIL_BBS_TYPE && !piece->value().empty())
            found.type = piece->value().front();
    }
    return found;
}

// False if the caller has gone.
bool list_message(mbx& m, size_t number)
{
    const heading shown = read_heading(m.area, number);
    if (m.letter != ' ' && m.letter != LAST_FEW && m.letter != shown.type)
        return true;
    const area_index& entry = m.area.message(number);
    return sock_out_printf("%c%c%c%3zu %-27.27s %-12.12s %5lld %.25s\n", number == m.area.current ? '>' : ' ',
                           entry.deleted ? 'D' : ' ', entry.read ? 'Y' : 'N', number, shown.sender.c_str(),
                           shown.date.c_str(), static_cast<long long>(entry.size), shown.subject.c_str());
}

}  // namespace

int mbxcmd_list(Args args, mbx& m)
{
    if (!area_has_messages(m.area))
        return 0;
    sock_out_printf("Mail area: %s  %s\n\n", m.area.shown_name().c_str(), m.area.summary().c_str());

    const auto count = static_cast<i64>(m.area.count());
    const i64 given = args.size() > 1 ? txt_decimal(args[1]) : 1;
    const i64 first = m.letter == LAST_FEW ? count + 1 - given : given;
    const i64 last = m.letter != LAST_FEW && args.size() > 2 ? std::min<i64>(txt_decimal(args[2]), count) : count;
    if (first < 1 || first > last) {
        sock_out_string("Invalid range.\n");
        return 0;
    }
    for (i64 number = first; number <= last && list_message(m, number); ++number) {
    }
    return 0;
}

}  // namespace zav
