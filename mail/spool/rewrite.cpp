// The rewrite file: "pattern replacement [flags]", of which the first line that matches an address applies.
#include "console/settings.h"
#include "kernel/path.h"
#include "kernel/text.h"
#include "mail/spool/address.h"
#include "platform/files.h"

namespace zav {
namespace {

// Rules with the repeat flag can lead back to each other. This ends such a loop, and the last
// address reached stands.
constexpr unsigned MOST_ROUNDS = 16;
constexpr size_t LONGEST_RESULT = 255;

// The result of one rule, and whether the rules are to be gone through again with it.
struct rewritten {
    std::string address;
    bool repeat;
};

// What '$' and the character after it stand for.
std::string_view inserted(char code, std::span<const std::string> captures)
{
    if (code == '$')
        return "$";
    if (txt_lower(code) == 'h')
        return host_name;
    // "$1" is the first capture. For '0' the subtraction wraps round to a huge index, so "$0"
    // inserts nothing, as does a number beyond the captures.
    const size_t index = code - '1';
    return txt_is_digit(code) && index < captures.size() ? std::string_view(captures[index]) : "";
}

// With "bob" captured and a host_name of "gw", "$1@$h" gives "bob@gw". A lone '$' at the end is
// dropped.
std::string expand(std::string_view replacement, std::span<const std::string> captures)
{
    std::string result;
    for (size_t at = 0; at < replacement.size(); ++at) {
        if (replacement[at] != '$')
            result += replacement[at];
        else if (++at < replacement.size())
            result += inserted(replacement[at], captures);
    }
    return result.substr(0, LONGEST_RESULT);
}

std::optional<rewritten> apply_rule(std::string_view rule, std::string_view address)
{
    const size_t separator = rule.find_first_of(" \t");
    std::vector<std::string> captures;
    if (rule.starts_with('#') || separator == rule.npos ||
        !txt_pattern_match(address, rule.substr(0, separator), &captures))
        return std::nullopt;
    const std::string_view rest = rule.substr(separator + 1);
    const size_t flags = rest.find_first_of(" \t");
    // Without a flags field, flags is npos, the search finds nothing and the rule does not repeat.
    // An 'r' or 'R' anywhere after the replacement sets it.
    return rewritten{expand(rest.substr(0, flags), captures), rest.find_first_of("rR", flags) != rest.npos};
}

std::optional<rewritten> apply_first_rule(File& rules, std::string_view address)
{
    // Each round starts from the top, so a repeated address can match an earlier rule than the
    // last one did.
    rules.seek(0);
    while (const std::optional<std::string> rule = rules.read_line()) {
        if (std::optional<rewritten> result = apply_rule(*rule, address))
            return result;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> mail_rewrite(std::string_view address)
{
    File rules = File::open(path_file_name(station_file::rewrite_rules), file_mode::read);
    // Stays empty if there is no file or no rule matches, which tells the caller that the address
    // was not rewritten.
    std::optional<std::string> latest;
    for (unsigned round = 0; rules && round < MOST_ROUNDS; ++round) {
        std::optional<rewritten> result = apply_first_rule(rules, latest ? *latest : address);
        if (!result)
            break;
        latest = std::move(result->address);
        if (!result->repeat)
            break;
    }
    return latest;
}

}  // namespace zav
