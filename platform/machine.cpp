/*
 * Turns machine.cfg into plugged-in devices, one line at a time. machine_load cuts a line into
 * words, and plug_line looks the first up among the keywords and lets that keyword's function take
 * the rest from the MachineLine. What goes wrong with a line is thrown as a machine_error, which
 * machine_load catches and turns into a message with the file and line number.
 */
#include "platform/machine.h"

#include <algorithm>
#include <charconv>

#include "platform/files.h"
#include "platform/host.h"

namespace zav {

namespace {

void plug_line(MachineLine line, std::span<const machine_keyword> keywords)
{
    if (line.at_end())
        return;
    const std::string name = line.word("keyword");
    const auto keyword = std::ranges::find(keywords, name, &machine_keyword::name);
    if (keyword == keywords.end())
        throw machine_error{"unknown keyword \"" + name + '"'};
    // How many words belong to the line is known only to this function, so leftovers can be looked
    // for only once it has returned.
    keyword->plug(line);
    if (!line.at_end())
        throw machine_error{"unexpected \"" + line.word("word") + '"'};
}

}  // namespace

MachineLine::MachineLine(std::vector<std::string> words, std::string root)
    : words_(std::move(words)), root_(std::move(root))
{
}

std::string MachineLine::word(std::string_view what)
{
    if (at_end())
        throw machine_error{"missing " + std::string(what)};
    return words_[next_++];
}

u32 MachineLine::number(std::string_view what, int base, u32 least, u32 most)
{
    const std::string text = word(what);
    std::string_view digits = text;
    if (base == 16 && (digits.starts_with("0x") || digits.starts_with("0X")))
        digits.remove_prefix(2);

    u32 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The digits must be used up to their end: a decimal 12x stops at the x and is refused. So are
    // a bare 0x, which leaves no digits, and a value too large for 32 bits.
    if (error == std::errc() && end == digits.data() + digits.size() && value >= least && value <= most)
        return value;
    const std::string range =
        base == 16 ? host_printf("hexadecimal, up to %x", most) : host_printf("%u to %u", least, most);
    throw machine_error{"bad " + std::string(what) + " \"" + text + "\" (" + range + ')'};
}

u32 MachineLine::hex(std::string_view what, u32 most)
{
    return number(what, 16, 0, most);
}

u32 MachineLine::decimal(std::string_view what, u32 least, u32 most)
{
    return number(what, 10, least, most);
}

std::string MachineLine::path(std::string_view what)
{
    const std::string name = word(what);
    return name.starts_with('/') ? name : root_ + '/' + name;
}

void machine_host_error(const std::string& subject)
{
    const std::string reason = pc_error_text();
    throw machine_error{subject + ": " + reason};
}

std::optional<std::string> machine_load(const std::string& root, std::span<const machine_keyword> keywords)
{
    const std::string name = root + "/machine.cfg";
    File file = File::open(name, file_mode::read);
    // No file is a valid configuration with nothing to plug in, unlike a file that exists but
    // cannot be opened.
    if (!file && pc_error_is_missing())
        return std::nullopt;
    if (!file)
        return name + ": " + pc_error_text();

    for (int number = 1; const std::optional<std::string> line = file.read_line(); ++number) {
        try {
            plug_line(MachineLine(host_split(line->substr(0, line->find('#')), " \t"), root), keywords);
        } catch (const machine_error& error) {
            // The first bad line ends the reading; what the lines before it plugged in is not
            // undone.
            return host_printf("%s:%d: %s", name.c_str(), number, error.reason.c_str());
        }
    }
    return std::nullopt;
}

}  // namespace zav
