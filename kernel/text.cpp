#include "kernel/text.h"

#include <algorithm>
#include <cinttypes>
#include <set>

#include "platform/host.h"

namespace zav {

namespace {

// The pattern stands just behind a '[', and is left just behind the ']'. A set that is not closed matches nothing.
bool take_set(std::string_view& pattern, char c)
{
    const size_t end = pattern.find(']');
    if (end == std::string_view::npos)
        return false;
    std::string_view set = pattern.substr(0, end);
    pattern.remove_prefix(end + 1);
    const bool negated = set.starts_with('^');
    set.remove_prefix(negated ? 1 : 0);

    const auto code = [](char of) { return static_cast<signed char>(of); };
    bool found = false;
    for (size_t i = 0; i < set.size(); ++i) {
        if (set[i] != '-' || i + 1 == set.size()) {
            found |= set[i] == c;
            continue;
        }
        found |= i > 0 && code(c) >= code(set[i - 1]) && code(c) <= code(set[i + 1]);
        ++i;
    }
    return found != negated;
}

// Takes one element other than '*' off the pattern, and says whether it matches the character.
bool take_element(std::string_view& pattern, char c)
{
    char wanted = pattern.front();
    pattern.remove_prefix(1);
    if (wanted == '?')
        return true;
    if (wanted == '[')
        return take_set(pattern, c);
    if (wanted == '\\' && !pattern.empty()) {
        wanted = pattern.front();
        pattern.remove_prefix(1);
    }
    return wanted == c;
}

class Matcher {
public:
    bool match(std::string_view text, std::string_view pattern)
    {
        for (; !pattern.empty(); text.remove_prefix(1)) {
            if (pattern.front() == '*')
                return match_star(text, pattern.substr(1));
            if (text.empty() || !take_element(pattern, text.front()))
                return false;
        }
        return text.empty() || text.front() == '/';
    }

    std::vector<std::string> runs;  // the last star's first

private:
    bool match_star(std::string_view text, std::string_view rest)
    {
        if (rest.empty()) {
            runs.emplace_back(text);
            return true;
        }
        for (size_t run = 0; run == 0 || run < text.size(); ++run) {
            if (tried_.emplace(text.size() - run, rest.size()).second && match(text.substr(run), rest)) {
                runs.emplace_back(text.substr(0, run));
                return true;
            }
        }
        return false;
    }

    // What has failed once is not tried again, or a text from outside could cost exponential time.
    std::set<std::pair<size_t, size_t>> tried_;
};

}  // namespace

std::string txt_vprintf(const char* format, std::va_list arguments)
{
    return host_vprintf(format, arguments);
}

std::string txt_printf(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = txt_vprintf(format, arguments);
    va_end(arguments);
    return text;
}

std::string txt_code_name(std::span<const char* const> names, unsigned code)
{
    return code < names.size() && names[code] ? names[code] : std::to_string(code);
}

std::string txt_format_duration(i64 seconds)
{
    const i64 s = seconds < 0 ? -seconds : seconds;
    return txt_printf("%s%" PRId64 ":%02d:%02d:%02d", seconds < 0 ? "-" : "", s / 86400,
                      static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

i32 txt_decimal(std::string_view text)
{
    text = txt_trim(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    u32 value = 0;
    for (; !text.empty() && txt_is_digit(text.front()); text.remove_prefix(1))
        value = value * 10 + (text.front() - '0');
    return static_cast<i32>(negative ? 0 - value : value);
}

std::optional<i64> txt_number(std::string_view text, i64 low, i64 high)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, txt_is_digit) || text.size() > 18)
        return std::nullopt;
    i64 value = 0;
    for (const char digit : text)
        value = value * 10 + (digit - '0');
    if (negative)
        value = -value;
    return value >= low && value <= high ? std::optional<i64>(value) : std::nullopt;
}

std::optional<unsigned> txt_hex_digit(char c)
{
    if (txt_is_digit(c))
        return c - '0';
    const char letter = txt_lower(c);
    return letter >= 'a' && letter <= 'f' ? std::optional<unsigned>(letter - 'a' + 10) : std::nullopt;
}

u32 addr_hex_value(std::string_view text)
{
    u32 value = 0;
    for (const char c : text) {
        if (c == 'x')
            continue;
        const std::optional<unsigned> digit = txt_hex_digit(c);
        if (!digit)
            break;
        value = value * 16 + *digit;
    }
    return value;
}

u16 txt_hex_value(std::string_view text)
{
    return static_cast<u16>(addr_hex_value(text));
}

std::string txt_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = txt_lower(c);
    return lower;
}

std::string txt_upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = txt_upper(c);
    return upper;
}

bool txt_equal_nocase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return txt_lower(x) == txt_lower(y); });
}

bool txt_starts_nocase(std::string_view text, std::string_view prefix)
{
    return txt_equal_nocase(text.substr(0, prefix.size()), prefix);
}

std::string_view txt_cut_newline(std::string_view text)
{
    return text.substr(0, text.find('\n'));
}

std::string_view txt_strip_line_end(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
    return text;
}

std::string_view txt_trim(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    text.remove_prefix(std::min(text.find_first_not_of(space), text.size()));
    return text.substr(0, text.find_last_not_of(space) + 1);
}

std::vector<std::string> txt_split(std::string_view text, std::string_view separators)
{
    return host_split(text, separators);
}

std::string txt_join(std::span<const std::string> words, std::string_view separator)
{
    std::string text;
    for (const std::string& word : words) {
        if (&word != words.data())
            text += separator;
        text += word;
    }
    return text;
}

bool txt_pattern_match(std::string_view text, std::string_view pattern, std::vector<std::string>* captures)
{
    Matcher matcher;
    if (!matcher.match(text, pattern))
        return false;
    if (captures)
        captures->insert(captures->end(), matcher.runs.rbegin(), matcher.runs.rend());
    return true;
}

}  // namespace zav
