#include "apps/ftp/access.h"

#include <algorithm>

#include "kernel/path.h"
#include "kernel/text.h"
#include "kernel/users.h"
#include "platform/files.h"

namespace zav {
namespace {

// Control characters are out as well: the host would take a NUL for the end of a path that was judged whole.
bool is_forbidden(char c)
{
    return static_cast<u8>(c) < ' ' || std::string_view("\"[]:|<>+=;,").find(c) != std::string_view::npos;
}

// Ends in '/', so that a directory is a prefix of what lies in it and of nothing else. The spelling is the disk's,
// where "/pub" may lead to "/PUB" or be its neighbour.
std::string place_on_disk(std::string_view path)
{
    const std::string place = pc_host_path(path_resolve("/", path));
    return place.ends_with('/') ? place : place + '/';
}

// The places of the user's directories; one that is not absolute names none.
std::vector<std::string> places_of(std::string_view path_list)
{
    std::vector<std::string> places;
    for (const std::string& directory : txt_split(path_list, ";")) {
        if (directory.starts_with('/'))
            places.push_back(place_on_disk(directory));
    }
    return places;
}

bool lies_within(std::string_view path_list, std::string_view path)
{
    const std::string place = place_on_disk(path);
    return std::ranges::any_of(places_of(path_list), [&](const std::string& home) { return place.starts_with(home); });
}

// The path is one of the directories on the way to the user's own.
bool leads_to(std::string_view path_list, std::string_view path)
{
    const std::string place = place_on_disk(path);
    return std::ranges::any_of(places_of(path_list), [&](const std::string& home) { return home.starts_with(place); });
}

}  // namespace

bool ftpsrv_path_allowed(std::string_view path_list, u16 permissions, file_operation operation, std::string_view path)
{
    if (!path.starts_with('/') || std::any_of(path.begin(), path.end(), is_forbidden))
        return false;
    if (!lies_within(path_list, path))
        return operation == file_operation::enter && (permissions & PERM_READ) && leads_to(path_list, path);
    switch (operation) {
    case file_operation::read:
    case file_operation::enter:
        return permissions & PERM_READ;
    case file_operation::remove:
    case file_operation::remove_directory:
        return permissions & PERM_WRITE;
    case file_operation::store:
    case file_operation::make_directory:
        return (permissions & PERM_WRITE) || ((permissions & PERM_CREATE) && !pc_file_info(path));
    }
    return false;
}

std::string ftpsrv_start_directory(std::string_view path_list)
{
    return std::string(path_list.substr(0, path_list.find(';')));
}

std::string ftpsrv_loggable_password(std::string_view user, std::string_view password)
{
    const bool guest = txt_equal_nocase(user, "anonymous") || txt_equal_nocase(user, "ftp");
    return guest ? std::string(password) : "*";
}

}  // namespace zav
