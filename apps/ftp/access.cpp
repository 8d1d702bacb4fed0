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

bool lies_within(std::string_view path_list, std::string_view path)
{
    const std::string place = place_on_disk(path);
    const std::vector<std::string> directories = txt_split(path_list, ";");
    return std::any_of(directories.begin(), directories.end(), [&](const std::string& directory) {
        return directory.starts_with('/') && place.starts_with(place_on_disk(directory));
    });
}

}  // namespace

bool ftpsrv_path_allowed(std::string_view path_list, u16 permissions, file_operation operation, std::string_view path)
{
    if (!path.starts_with('/') || std::any_of(path.begin(), path.end(), is_forbidden) || !lies_within(path_list, path))
        return false;
    switch (operation) {
    case file_operation::read:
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
