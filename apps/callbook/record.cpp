#include "apps/callbook/record.h"

#include <algorithm>

#include "kernel/text.h"

namespace zav {

namespace {

struct column {
    callbook_field field;
    size_t start;
    size_t width;
};

constexpr column FIXED_LAYOUT[] = {
    {CALLBOOK_CALL, 0, 6},         {CALLBOOK_LAST_NAME, 6, 20}, {CALLBOOK_NAME_SUFFIX, 26, 4},
    {CALLBOOK_FIRST_NAME, 30, 11}, {CALLBOOK_INITIAL, 41, 1},   {CALLBOOK_STREET, 42, 35},
    {CALLBOOK_CITY, 77, 20},       {CALLBOOK_STATE, 97, 2},     {CALLBOOK_ZIP, 99, 5},
    {CALLBOOK_EXPIRY, 116, 5},     {CALLBOOK_CLASS, 126, 1},
};

struct calendar_date {
    int month;
    int day;
    int year;
};

std::string_view without_leading_blanks(std::string_view text)
{
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string_view without_trailing_blanks(std::string_view text)
{
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

const char* class_name(std::string_view letter)
{
    for (const char* name : {"Advanced", "Extra", "General", "Novice", "Technician"}) {
        if (letter.starts_with(name[0]))
            return name;
    }
    return "Unknown";
}

// Nothing for a day that the year does not have.
std::optional<calendar_date> callbook_day_to_date(int year, int day)
{
    const std::array lengths{31, year % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 1;
    for (const int length : lengths) {
        if (day <= length)
            return calendar_date{month, std::max(day, 1), year};
        day -= length;
        ++month;
    }
    return std::nullopt;
}

std::string callbook_format_date(const calendar_date& date)
{
    return txt_printf("%1d/%1d/%2d", date.month, date.day, date.year);
}

std::string expiry_text(std::string_view field)
{
    constexpr size_t YEAR_DIGITS = 2;
    if (txt_trim(field).size() < YEAR_DIGITS)
        return "Unknown";
    const std::optional<calendar_date> date =
        callbook_day_to_date(txt_decimal(field.substr(0, YEAR_DIGITS)), txt_decimal(field.substr(YEAR_DIGITS)));
    return date ? callbook_format_date(*date) : "Unknown";
}

}  // namespace

callbook_record callbook_parse_fixed(std::string_view line)
{
    callbook_record record;
    for (const column& place : FIXED_LAYOUT) {
        const std::string_view text = line.substr(std::min(place.start, line.size()), place.width);
        record[place.field] =
            without_trailing_blanks(place.field == CALLBOOK_CALL ? without_leading_blanks(text) : text);
    }
    return record;
}

std::optional<callbook_record> callbook_parse_fcc(std::string_view line)
{
    callbook_record record;
    for (std::string& field : record) {
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos && &field != &record.back())
            return std::nullopt;
        field = without_leading_blanks(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    return record;
}

std::string callbook_print_record(const callbook_record& record)
{
    const auto if_set = [&](callbook_field field) { return record[field].empty() ? "" : record[field] + ' '; };
    std::string text = "\n\nCallsign:  " + record[CALLBOOK_CALL] + '\n';
    text += txt_printf("Class:     %s\n", class_name(record[CALLBOOK_CLASS]));
    text += "Expires:   " + expiry_text(record[CALLBOOK_EXPIRY]) + "\n\n";
    text += "Owner:     " + record[CALLBOOK_FIRST_NAME] + ' ' + if_set(CALLBOOK_INITIAL) + record[CALLBOOK_LAST_NAME] +
            ' ' + record[CALLBOOK_NAME_SUFFIX] + '\n';
    text += "           " + record[CALLBOOK_STREET] + '\n';
    text += "           " + if_set(CALLBOOK_CITY) + if_set(CALLBOOK_STATE) + if_set(CALLBOOK_ZIP) + "\n\n";
    if (!record[CALLBOOK_PREVIOUS_CALL].empty())
        text += "Prev Call: " + record[CALLBOOK_PREVIOUS_CALL] + '\n';
    return text;
}

}  // namespace zav
