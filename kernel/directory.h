// The one directory listing, for the console, FTP, finger and the mailbox: sorted by name, in lower case.
// A path that names a directory lists its contents; otherwise its last component may hold '*' and '?'.
#pragma once

#include "platform/files.h"

namespace zav {

enum class listing_form {
    names,  // one to a line, a directory with '/'
    full,   // with size, time and date, two to a line, and then the free space
};

// What a listing of `path` shows, in its order. An empty path stands for "/".
std::vector<file_info> path_dir_entries(std::string_view path);

// False if the listing could not be written.
bool path_dir_list(std::string_view path, listing_form form, File& out);

// The listing in a temporary file, ready to be read. Not open on failure.
File path_dir_to_temp(std::string_view path, listing_form form);

}  // namespace zav
