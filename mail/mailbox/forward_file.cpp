#include "mail/mailbox/forward_file.h"

#include <algorithm>

#include "kernel/text.h"
#include "mail/mailbox/session.h"

namespace zav {
namespace {

// A window is two hours of two digits each, both included.
bool fwd_window_open(std::span<const std::string> windows)
{
    const int hour = pc_local_time(pc_calendar_now()).hour;
    return windows.empty() || std::ranges::any_of(windows, [hour](std::string_view window) {
               return window.size() > 2 && txt_decimal(window.substr(0, 2)) <= hour &&
                      hour <= txt_decimal(window.substr(2, 2));
           });
}

// The next line of an entry that is not blank. Nothing at the entry's end.
std::optional<std::string> entry_line(File& file)
{
    std::optional<std::string> line = file.read_line();
    while (line && txt_trim(*line).empty())
        line = file.read_line();
    return line && !line->starts_with('-') ? line : std::nullopt;
}

void add_area(fwd_entry& entry, std::string_view line)
{
    const std::string_view name = line.substr(0, line.find_first_of(" \t"));
    if (!name.empty() && !name.starts_with('.'))
        entry.areas.push_back({std::string(name), std::string(txt_trim(line.substr(name.size())))});
}

// Reads to the end of the entry whose header has just been read.
fwd_entry read_entry(File& file, std::string_view header)
{
    fwd_entry entry;
    if (const std::vector<std::string> words = fwd_words(header); !words.empty()) {
        entry.name = words[0].substr(0, MBX_NAME_LENGTH);
        entry.open = fwd_window_open(std::span(words).subspan(1));
    }
    std::optional<std::string> line = entry_line(file);
    if (!line)
        return entry;
    entry.connect = *line;
    for (line = entry_line(file); line && line->starts_with('.'); line = entry_line(file))
        entry.script.push_back(line->substr(1));
    for (; line; line = entry_line(file))
        add_area(entry, *line);
    return entry;
}

}  // namespace

std::vector<fwd_entry> fwd_read_entries()
{
    std::vector<fwd_entry> entries;
    File file = File::open(path_file_name(station_file::forwarding), file_mode::read);
    if (!file)
        return entries;
    while (const std::optional<std::string> header = file.read_line()) {
        if (!txt_trim(*header).empty() && !header->starts_with('-'))
            entries.push_back(read_entry(file, *header));
    }
    return entries;
}

std::optional<fwd_entry> fwd_find_entry(std::string_view name)
{
    for (fwd_entry& entry : fwd_read_entries()) {
        if (txt_equal_nocase(entry.name, name))
            return entry.open ? std::optional(std::move(entry)) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> fwd_words(std::string_view text)
{
    std::vector<std::string> words;
    bool inside = false;
    for (const char c : text) {
        const bool belongs = txt_is_letter(c) || txt_is_digit(c) || (inside && c == '_');
        if (belongs && !inside)
            words.emplace_back();
        if (belongs)
            words.back() += c;
        inside = belongs;
    }
    return words;
}

}  // namespace zav
