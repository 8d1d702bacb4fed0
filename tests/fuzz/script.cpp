#include "tests/fuzz/script.h"

#include <algorithm>

namespace zav::test {

namespace {

constexpr size_t SHORTEST_QUOTE = 3;

// Up to the next `end`, which is dropped.
std::string_view take_until(std::string_view& text, char end)
{
    const std::string_view taken = text.substr(0, text.find(end));
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return taken;
}

// Within quotes there are two escapes, \r and \n. A quote or a backslash is written in hexadecimal.
void append_quoted(Frame& bytes, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '\\' && i + 1 < text.size();
        bytes.push_back(!escape ? text[i] : text[++i] == 'r' ? '\r' : '\n');
    }
}

Frame parse_bytes(std::string_view text)
{
    Frame bytes;
    while (!text.empty()) {
        std::ranges::copy(hex(take_until(text, '"')), std::back_inserter(bytes));
        append_quoted(bytes, take_until(text, '"'));
    }
    return bytes;
}

bool quotable(u8 byte)
{
    return byte == '\r' || byte == '\n' || (byte >= ' ' && byte <= '~' && byte != '"' && byte != '\\');
}

void append_bytes(std::string& text, Bytes bytes)
{
    constexpr std::string_view DIGITS = "0123456789abcdef";
    while (!bytes.empty()) {
        const size_t run = std::ranges::find_if_not(bytes, quotable) - bytes.begin();
        if (run < SHORTEST_QUOTE) {
            text += {' ', DIGITS[bytes[0] >> 4], DIGITS[bytes[0] & 0xF]};
            bytes = bytes.subspan(1);
            continue;
        }
        text += " \"";
        for (const u8 byte : bytes.first(run))
            text += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : std::string(1, static_cast<char>(byte));
        text += '"';
        bytes = bytes.subspan(run);
    }
}

}  // namespace

Script script_parse(std::string_view text)
{
    Script script;
    while (!text.empty()) {
        std::string_view line = take_until(text, '\n');
        const std::string_view verb = take_until(line, '|');
        if (!verb.empty() && verb[0] != '#')
            script.push_back({std::string(verb.substr(0, verb.find_last_not_of(' ') + 1)), parse_bytes(line)});
    }
    return script;
}

std::string script_text(const Script& script)
{
    std::string text;
    for (const step& one : script) {
        text += one.verb + (one.bytes.empty() ? "" : " |");
        append_bytes(text, one.bytes);
        text += '\n';
    }
    return text;
}

}  // namespace zav::test
