// Small text helpers: formatting, numbers, letter case, words, and the wildcard matcher.
// Only ASCII letters have a case here, whatever the host's locale.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

std::string txt_printf(const char* format, ...) ZAV_PRINTF(1);
std::string txt_vprintf(const char* format, std::va_list arguments) __attribute__((format(printf, 1, 0)));

// The table's name for a code, or the code in decimal where it has none.
std::string txt_code_name(std::span<const char* const> names, unsigned code);

// Days:hours:minutes:seconds.
std::string txt_format_duration(i64 seconds);

// The number at the start of the text, after any blanks and a sign; 0 if there is none. It wraps at 32 bits.
i32 txt_decimal(std::string_view text);
// The text, all of it, as a decimal number from `low` to `high`; nothing if it is anything else.
std::optional<i64> txt_number(std::string_view text, i64 low, i64 high);
// The hexadecimal digits at the start of the text; an 'x' is skipped wherever it stands.
u32 addr_hex_value(std::string_view text);
u16 txt_hex_value(std::string_view text);

constexpr bool txt_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool txt_is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool txt_is_blank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr char txt_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char txt_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// 0 to 15, or nothing.
std::optional<unsigned> txt_hex_digit(char c);

std::string txt_lower(std::string_view text);
std::string txt_upper(std::string_view text);
bool txt_equal_nocase(std::string_view a, std::string_view b);
bool txt_starts_nocase(std::string_view text, std::string_view prefix);

// The text up to its first newline.
std::string_view txt_cut_newline(std::string_view text);
// The text without a final LF or CR LF.
std::string_view txt_strip_line_end(std::string_view text);
// The text without blanks, tabs and line ends at either end.
std::string_view txt_trim(std::string_view text);
// The non-empty runs between separators.
std::vector<std::string> txt_split(std::string_view text, std::string_view separators = " \t");
std::string txt_join(std::span<const std::string> words, std::string_view separator = " ");

// Matches '?', '*', "[a-z]", "[^a-z]" and '\'. The pattern may also end at a '/' of the text.
// What each '*' matched is added to `captures`, the shortest runs that do.
bool txt_pattern_match(std::string_view text, std::string_view pattern, std::vector<std::string>* captures = nullptr);

}  // namespace zav
