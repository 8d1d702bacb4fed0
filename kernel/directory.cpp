/*
 * Finds the files that a path stands for, sorts them and writes them as plain names or as a full
 * listing. search_pattern turns the path into a pattern, path_dir_find reads and orders the
 * entries, and path_dir_list writes them in the form asked for. disk_of gets the pattern, not the
 * path, so that cutting off the last component leaves the directory itself.
 */
#include "kernel/directory.h"

#include <algorithm>

#include "kernel/text.h"
#include "platform/clock.h"

namespace zav {
namespace {

constexpr size_t NAME_COLUMNS = 13;
constexpr size_t SIZE_COLUMNS = 10;

// Negative if `a` comes first, and never 0: of two names that are alike up to their first dot, either comes first.
int path_name_order(const char* a, const char* b)
{
    // A dot ranks below all else, the end of the name included, so "a.txt" comes before both
    // "a1.txt" and "a".
    for (;; ++a, ++b) {
        if (*a == '.')
            return -1;
        if (*b == '.')
            return 1;
        if (*a != *b)
            return static_cast<signed char>(*a) - static_cast<signed char>(*b);
        if (*a == '\0')
            return -1;
    }
}

std::string txt_commas(u64 number)
{
    // Works from the right, so that a new comma does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    constexpr size_t group = 3;
    std::string digits = std::to_string(number);
    for (size_t end = digits.size(); end > group; end -= group)
        digits.insert(end - group, 1, ',');
    return digits;
}

std::string search_pattern(std::string_view path)
{
    const std::optional<file_info> named = pc_file_info(path);
    return std::string(path) + (path.empty() || (named && named->directory) ? "/*.*" : "");
}

// Of the names that differ only in their extensions, the one found last comes first.
std::vector<file_info> path_dir_find(const std::string& pattern)
{
    std::vector<file_info> entries = pc_find_files(pattern);
    std::erase_if(entries, [](const file_info& entry) { return entry.name.starts_with('.'); });
    for (file_info& entry : entries)
        entry.name = txt_lower(entry.name);
    std::reverse(entries.begin(), entries.end());
    // For two names alike up to the dot, path_name_order puts its first argument first whichever
    // way they are passed. Testing for < 0 would thus place each before the other, which
    // std::stable_sort does not allow. Swapped and tested for > 0, they count as equal and keep
    // the reversed order from above.
    std::stable_sort(entries.begin(), entries.end(), [](const file_info& a, const file_info& b) {
        return path_name_order(b.name.c_str(), a.name.c_str()) > 0;
    });
    return entries;
}

std::string listed_name(const file_info& entry)
{
    return entry.directory ? entry.name + '/' : entry.name;
}

void write_full_entry(const file_info& entry, File& out)
{
    constexpr int century = 100;
    const std::string name = listed_name(entry);
    const std::string size = entry.directory ? "" : txt_commas(static_cast<u64>(entry.size));
    // The columns are minimum widths: a name of 13 characters and a size of 10 would leave no gap
    // between them.
    const bool would_touch = name.size() >= NAME_COLUMNS && size.size() >= SIZE_COLUMNS;
    const civil_time when = pc_local_time(entry.modified);
    out.printf("%-*s%s%*s %2d:%02d %2d/%02d/%02d", int{NAME_COLUMNS}, name.c_str(), would_touch ? " " : "",
               int{SIZE_COLUMNS}, size.c_str(), when.hour, when.minute, when.month, when.day, when.year % century);
}

// The disk of the nearest directory that exists.
disk_space disk_of(std::string path)
{
    for (size_t slash; (slash = path.find_last_of("/\\")) != std::string::npos;) {
        path.erase(slash);
        if (const std::optional<disk_space> disk = pc_disk_space(path.empty() ? "/" : path))
            return *disk;
    }
    return pc_disk_space(".").value_or(disk_space());
}

void write_full_listing(const std::vector<file_info>& entries, const disk_space& disk, File& out)
{
    size_t count = 0;
    for (const file_info& entry : entries) {
        write_full_entry(entry, out);
        out.write(++count % 2 == 1 ? "   " : "\n");
    }
    // An odd count leaves the last row half full, with its line still open.
    if (count % 2 == 1)
        out.write("\n");
    out.printf("%s file%s. %s bytes free. Disk size %s bytes.\n", count == 0 ? "No" : std::to_string(count).c_str(),
               count == 1 ? "" : "s", txt_commas(disk.free).c_str(), txt_commas(disk.total).c_str());
}

}  // namespace

std::vector<file_info> path_dir_entries(std::string_view path)
{
    return path_dir_find(search_pattern(path));
}

bool path_dir_list(std::string_view path, listing_form form, File& out)
{
    const std::string pattern = search_pattern(path);
    const std::vector<file_info> entries = path_dir_find(pattern);
    if (form == listing_form::full) {
        write_full_listing(entries, disk_of(pattern), out);
    } else {
        for (const file_info& entry : entries)
            out.write(listed_name(entry) + '\n');
    }
    return out.flush();
}

File path_dir_to_temp(std::string_view path, listing_form form)
{
    // The rewind at the end lets the reader start with the first entry.
    File listing = File::temporary();
    if (!listing || !path_dir_list(path, form, listing) || !listing.seek(0))
        return {};
    return listing;
}

}  // namespace zav
