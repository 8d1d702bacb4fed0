// Command tables, and the parser that runs a line or a subcommand against one.
// The console, command files, the FTP client and the mailbox all use it.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kernel/proc.h"

namespace zav {

// A command's words; the first is the command itself, as it was typed.
using Args = std::span<const std::string>;

struct no_extra {};

// A handler prints through sock_out_printf, and returns 0 for success and 1 or -1 for failure.
// `Extra` is what the table's caller hands on, such as mbx&. A handler that has no use for it leaves it out.
template <class Extra>
class cmd_handler {
public:
    constexpr cmd_handler(std::nullptr_t = nullptr) {}
    constexpr cmd_handler(int (*handler)(Args)) : plain_(handler) {}
    constexpr cmd_handler(int (*handler)(Args, Extra)) : with_extra_(handler) {}

    int operator()(Args args, Extra extra) const
    {
        return with_extra_ ? with_extra_(args, extra) : plain_ ? plain_(args) : 0;
    }

private:
    int (*plain_)(Args) = nullptr;
    int (*with_extra_)(Args, Extra) = nullptr;
};

template <class Extra = no_extra>
struct cmd_entry {
    const char* name;
    cmd_handler<Extra> handler;
    size_t stack = 0;  // not 0: runs as a process of this many words, which must not count on its Extra
    size_t min_argc = 0;
    const char* usage = nullptr;
};

// The first row whose name begins with the word is taken, so the order decides what an abbreviation means.
template <class Extra = no_extra>
using cmd_table = std::span<const cmd_entry<Extra>>;

// Set by the `lock` command. While it is, a line typed at the console is only compared with the password.
struct console_lock_state {
    bool locked = false;
    std::string password;
};
extern console_lock_state console_lock;

struct parsed_line {
    std::vector<std::string> words;  // one empty word for an empty line, none for a comment
    bool bad_quote = false;
};
parsed_line parse_split(std::string_view line);

template <class Extra>
const cmd_entry<Extra>* parse_find(cmd_table<Extra> table, std::string_view word)
{
    for (const cmd_entry<Extra>& row : table) {
        if (std::string_view(row.name).starts_with(word))
            return &row;
    }
    return nullptr;
}

namespace detail {

bool taken_as_password(std::string_view word);
int refuse(const char* text);
int refuse_usage(const char* usage);
int refuse_bare(Args args);
int refuse_subcommand(std::span<const char* const> names);
// Gives a command that the operator has started as a process the processor until it waits, shows a session or
// ends, so that whatever it says at once stands above the prompt that follows.
void run_first(proc& started);

template <class Extra>
int run_row(const cmd_entry<Extra>& row, Args args, Extra extra)
{
    if (args.size() < row.min_argc)
        return refuse_usage(row.usage);
    if (row.stack == 0)
        return row.handler(args, extra);
    const auto body = [&row, words = std::vector(args.begin(), args.end()), kept = std::tuple<Extra>(extra)] {
        row.handler(words, std::get<0>(kept));
    };
    proc* started = proc_create(row.name, row.stack, body);
    if (!started)
        return refuse("No space!!");
    run_first(*started);
    return 0;
}

}  // namespace detail

// The handler's result; 0 for a comment or a command started as a process; -1 for a line that names nothing
// (`unknown` is then printed), has too few words or a bad quote.
template <class Extra>
int parse_run_line(std::type_identity_t<cmd_table<Extra>> table, const char* unknown, std::string_view line,
                   std::type_identity_t<Extra> extra)
{
    const parsed_line parsed = parse_split(line);
    if (parsed.bad_quote)
        return -1;
    if (parsed.words.empty() || detail::taken_as_password(parsed.words[0]))
        return 0;
    const cmd_entry<Extra>* row = parse_find(table, parsed.words[0]);
    return row ? detail::run_row<Extra>(*row, parsed.words, extra) : detail::refuse(unknown);
}

// Runs the row that args[1] names, with the words from there on.
template <class Extra = no_extra>
int parse_subcommand(std::type_identity_t<cmd_table<Extra>> table, Args args, std::type_identity_t<Extra> extra = {})
{
    if (args.size() < 2)
        return detail::refuse_bare(args);
    if (const cmd_entry<Extra>* row = parse_find(table, args[1]))
        return detail::run_row<Extra>(*row, args.subspan(1), extra);
    std::vector<const char*> names;
    for (const cmd_entry<Extra>& row : table)
        names.push_back(row.name);
    return detail::refuse_subcommand(names);
}

// Setters: with args[1] they set the variable and return 0; without, they show it and return 1.
int parse_onoff(bool& flag, const char* label, Args args);
int parse_onoff_bit(u16& flags, u16 mask, const char* label, Args args);
int parse_num_long(i32& value, const char* label, Args args);
int parse_num_unsigned(u16& value, const char* label, Args args);
int parse_num_int(i16& value, const char* label, Args args);

// A port number from 1 (or `lowest`) to 65535, written as digits alone. Anything else is refused: the complaint and
// the text make one line, by default "Port must be 1 to 65535: TEXT".
std::optional<u16> parse_port(std::string_view text, u16 lowest = 1, const char* complaint = nullptr);

// The handler of a row that does nothing.
int cmd_noop(Args args);

}  // namespace zav
