#include "console/parser.h"

#include <algorithm>

#include "console/session.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

console_lock_state console_lock;

namespace {

constexpr size_t MOST_WORDS = 20;

struct onoff_word {
    const char* text;
    bool on;
};

constexpr onoff_word ONOFF_WORDS[] = {
    {"y", true},  {"yes", true}, {"true", true},   {"on", true},   {"1", true},  {"set", true},    {"enable", true},
    {"n", false}, {"no", false}, {"false", false}, {"off", false}, {"0", false}, {"clear", false}, {"disable", false},
};

char take_char(std::string_view& text)
{
    const char c = text.front();
    text.remove_prefix(1);
    return c;
}

char take_number(std::string_view& text, unsigned base)
{
    unsigned value = 0;
    while (!text.empty() && txt_hex_digit(text.front()).value_or(base) < base)
        value = value * base + txt_hex_digit(take_char(text)).value_or(0);
    return static_cast<char>(value);
}

// The text stands just behind a backslash.
char take_escape(std::string_view& text)
{
    constexpr std::string_view letters = "abfnrtv";
    constexpr std::string_view controls = "\a\b\f\n\r\t\v";
    if (text.front() >= '0' && text.front() <= '7')
        return take_number(text, 8);
    const char c = take_char(text);
    if (c == 'x')
        return take_number(text, 16);
    const size_t known = letters.find(c);
    return known == std::string_view::npos ? c : controls[known];
}

// The text stands just behind the opening quote. Nothing if it ends in the middle of an escape.
std::optional<std::string> parse_unquote(std::string_view& text)
{
    std::string word;
    while (!text.empty()) {
        const char c = take_char(text);
        if (c == '"')
            break;
        if (c == '\\' && text.empty())
            return std::nullopt;
        word += c == '\\' ? take_escape(text) : c;
    }
    return word.substr(0, word.find('\0'));
}

template <class Number>
int parse_number(Number& value, const char* label, Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s: %d\n", label, static_cast<int>(value));
        return 1;
    }
    value = static_cast<Number>(txt_decimal(args[1]));
    return 0;
}

}  // namespace

parsed_line parse_split(std::string_view line)
{
    line = txt_cut_newline(line.substr(0, line.find('\0')));
    parsed_line parsed;
    while (parsed.words.size() < MOST_WORDS) {
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty())
            break;
        if (parsed.words.empty() && line.front() == '#')
            return parsed;
        if (line.front() != '"') {
            line.remove_prefix(parsed.words.emplace_back(line.substr(0, line.find_first_of(" \t"))).size());
            continue;
        }
        line.remove_prefix(1);
        const std::optional<std::string> word = parse_unquote(line);
        parsed.words.push_back(word.value_or(""));
        parsed.bad_quote = !word;
    }
    if (parsed.words.empty())
        parsed.words.emplace_back();
    return parsed;
}

bool detail::taken_as_password(std::string_view word)
{
    if (!console_lock.locked || !session_is_operator())
        return false;
    if (word != console_lock.password) {
        sock_out_string("\nKeyboard remains locked.\n");
        return true;
    }
    session_console->echo = true;
    console_lock.locked = false;
    sock_out_string("Keyboard unlocked.\n");
    return true;
}

int detail::refuse(const char* text)
{
    if (text)
        sock_out_printf("%s\n", text);
    return -1;
}

int detail::refuse_usage(const char* usage)
{
    if (usage)
        sock_out_printf("Usage: %s\n", usage);
    return -1;
}

int detail::refuse_bare(Args args)
{
    if (args.empty())
        return refuse("SUBCMD - Don't know what to do?");
    sock_out_printf("\"%s\" - takes at least one argument\n", args[0].c_str());
    return -1;
}

int detail::refuse_subcommand(std::span<const char* const> names)
{
    std::string text = "valid subcommands:";
    for (const char* name : names)
        text += txt_printf(" %s", name);
    return refuse(text.c_str());
}

void detail::run_first(proc& started)
{
    if (!session_is_operator())
        return;
    const Handle<proc> command(&started);
    while (command && command->stage != proc_stage::finished && !command->event && !command->suspended &&
           session_current == session_console)
        proc_yield();
}

int parse_onoff(bool& flag, const char* label, Args args)
{
    if (args.size() < 2) {
        sock_out_printf("%s: %s\n", label, flag ? "on" : "off");
        return 1;
    }
    std::string options = "Valid options:";
    for (const onoff_word& word : ONOFF_WORDS) {
        if (txt_equal_nocase(word.text, args[1])) {
            flag = word.on;
            return 0;
        }
        options += txt_printf(" %s", word.text);
    }
    sock_out_printf("%s\n", options.c_str());
    return 1;
}

int parse_onoff_bit(u16& flags, u16 mask, const char* label, Args args)
{
    bool on = (flags & mask) != 0;
    const int result = parse_onoff(on, label, args);
    if (result == 0)
        flags = static_cast<u16>(on ? flags | mask : flags & ~mask);
    return result;
}

int parse_num_long(i32& value, const char* label, Args args)
{
    return parse_number(value, label, args);
}

int parse_num_unsigned(u16& value, const char* label, Args args)
{
    return parse_number(value, label, args);
}

int parse_num_int(i16& value, const char* label, Args args)
{
    return parse_number(value, label, args);
}

std::optional<u16> parse_port(std::string_view text, u16 lowest, const char* complaint)
{
    constexpr u16 HIGHEST = 65535;
    if (const std::optional<i64> port = txt_number(text, lowest, HIGHEST))
        return static_cast<u16>(*port);
    const std::string lead = complaint ? complaint : txt_printf("Port must be %u to %u: ", lowest, HIGHEST);
    sock_out_printf("%s%s\n", lead.c_str(), std::string(text).c_str());
    return std::nullopt;
}

int cmd_noop(Args /*args*/)
{
    return 0;
}

}  // namespace zav
