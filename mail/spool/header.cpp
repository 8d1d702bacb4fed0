#include "mail/spool/header.h"

#include <cstdlib>

#include "kernel/text.h"

namespace zav {
namespace {

// The first word that is no part of a comment in parentheses.
std::optional<std::string_view> first_word(std::string_view text)
{
    unsigned depth = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '(')
            ++depth;
        else if (depth > 0)
            depth -= c == ')';
        else if (!txt_is_blank(c) && c != '\n' && c != ',')
            return text.substr(at, text.find_first_of(" \t\n,(", at) - at);
    }
    return std::nullopt;
}

std::string zone_text(int utc_offset)
{
    if (utc_offset == 0)
        return "UTC";
    const int minutes = std::abs(utc_offset) / 60;
    return txt_printf("%c%02d%02d", utc_offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace

mail_header mail_header_type(std::string_view line)
{
    const size_t stop = line.find_first_of(": ");
    if (stop == line.npos || line[stop] != ':')
        return MAIL_NO_HEADER;
    for (size_t type = 0; type < mail_header_names.size(); ++type) {
        if (txt_starts_nocase(line, mail_header_names[type]))
            return static_cast<mail_header>(type);
    }
    return MAIL_OTHER_HEADER;
}

std::optional<std::string_view> mail_addr_angle(std::string_view text)
{
    const size_t open = text.find('<');
    const size_t close = text.find('>', open);
    if (close == text.npos)
        return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

std::optional<std::string_view> mail_addr_header(std::string_view text, bool bare)
{
    if (const std::optional<std::string_view> bracketed = mail_addr_angle(text))
        return bracketed;
    if (bare)
        return first_word(text);
    const size_t colon = text.find(':');
    return colon == text.npos ? std::nullopt : first_word(text.substr(colon + 1));
}

std::string mail_date(i64 when)
{
    const civil_time t = pc_local_time(when);
    return txt_printf("%s, %02d %s %04d %02d:%02d:%02d %s\n", pc_weekday_name(t.weekday), t.day, pc_month_name(t.month),
                      t.year, t.hour, t.minute, t.second, zone_text(t.utc_offset).c_str());
}

}  // namespace zav
