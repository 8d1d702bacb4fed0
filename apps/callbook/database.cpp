#include "apps/callbook/database.h"

#include <algorithm>
#include <utility>

#include "apps/callbook/record.h"
#include "console/settings.h"
#include "kernel/proc.h"
#include "kernel/text.h"
#include "platform/files.h"

namespace zav {

namespace {

constexpr size_t KEY_COLUMNS = 6;
constexpr size_t PREFIX_COLUMNS = 2;
constexpr char END_OF_FILE_MARK = '\x1a';

struct callbook_search {
    i64 low = 0;
    i64 probe = 0;
    i64 high = 0;
};

// In the fixed layout the digit stands in the third column, also after a prefix of one character.
std::string callbook_fixed_key(std::string_view call)
{
    const auto is_ascii = [](char c) { return static_cast<u8>(c) < 0x80; };
    const auto prefix = std::count_if(call.begin(), std::ranges::find_if(call, txt_is_digit), is_ascii);
    return (prefix == 1 ? " " : "") + std::string(call);
}

// The start of a key or line, made into a text that sorts as the file does.
std::string sort_key(callbook_layout layout, std::string_view text)
{
    std::string key = txt_lower(text.substr(0, KEY_COLUMNS));
    key.resize(KEY_COLUMNS, ' ');
    if (layout == callbook_layout::buckmaster)
        std::rotate(key.begin(), key.begin() + PREFIX_COLUMNS, key.end());
    return key;
}

// In the '|' layout the key of a call shorter than six characters ends as the file's calls end: see short_call_end.
int callbook_compare_key(callbook_layout layout, std::string_view key, std::string_view line)
{
    if (layout == callbook_layout::buckmaster)
        return sort_key(layout, key).compare(sort_key(layout, line));
    const std::string wanted = txt_lower(key.substr(0, KEY_COLUMNS));
    return wanted.compare(sort_key(layout, line).substr(0, wanted.size()));
}

// A file in the '|' layout is sorted by the first six characters of its lines, in which a shorter call is followed
// either by blanks or by its bar. These sort on opposite sides of a longer call that begins with it, so the search
// has to know which: the first line with a short call tells, and a bar is taken when none of the first lines has one.
char short_call_end(File& file)
{
    constexpr int LINES_LOOKED_AT = 256;
    if (!file.seek(0))
        return '|';
    for (int n = 0; n < LINES_LOOKED_AT; ++n) {
        const std::optional<std::string> line = file.read_line();
        if (!line)
            break;
        const size_t bar = line->find('|');
        const std::string_view field = std::string_view(*line).substr(0, bar);
        const size_t length = field.find_last_not_of(' ') + 1;  // 0 for a field of blanks
        if (bar != std::string::npos && length > 0 && length < KEY_COLUMNS)
            return length < field.size() ? ' ' : '|';
    }
    return '|';
}

// The first line at offset 0, else the one after the line in which the offset lies. Nothing if there is none.
std::optional<std::string> callbook_read_at(File& file, i64 offset)
{
    if (offset != 0)
        file.read_line();
    std::optional<std::string> line = file.read_line();
    while (line && (txt_trim(*line).empty() || line->front() == END_OF_FILE_MARK))
        line = file.read_line();
    return line;
}

// False when there is nowhere left to look.
bool callbook_next_probe(callbook_search& search, bool higher)
{
    const i64 last = search.probe;
    if (higher) {
        search.low = last;
        search.probe += (search.high - last) / 2;
    } else {
        search.high = last;
        search.probe = last == 1 ? 0 : last - (last - search.low) / 2;
    }
    return search.probe != last;
}

std::string record_text(callbook_layout layout, std::string_view line)
{
    const std::optional<callbook_record> record =
        layout == callbook_layout::buckmaster ? callbook_parse_fixed(line) : callbook_parse_fcc(line);
    return record ? callbook_print_record(*record) : "Internal Database Error!\n";
}

}  // namespace

std::string callbook_lookup(std::string_view call)
{
    const callbook_layout layout = callbook_type;
    File file = File::open(callbook_database, file_mode::read);
    if (!file)
        return "\n*** " + host_name + " ***: Callbook Database is Offline.\n";
    std::string key = layout == callbook_layout::buckmaster ? callbook_fixed_key(call) : std::string(call);
    if (layout == callbook_layout::fcc && key.size() < KEY_COLUMNS)
        key += short_call_end(file);

    const i64 size = file.size();
    callbook_search search{.probe = size / 2, .high = size};
    for (int count = 1;; ++count) {
        proc_yield();
        const bool reached = file.seek(search.probe);
        const std::optional<std::string> line = callbook_read_at(file, search.probe);
        if (!reached || file.failed())
            return "Error reading database\n";
        // Every key lies below the end of the file.
        const int order = line ? callbook_compare_key(layout, key, *line) : -1;
        if (order == 0)
            return record_text(layout, *line) + txt_printf("\nSearch Count: %d\n\n", count);
        if (!callbook_next_probe(search, order > 0))
            return txt_printf("Record not found!\nSearch Count: %d\n", count);
    }
}

}  // namespace zav
