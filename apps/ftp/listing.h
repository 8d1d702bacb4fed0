// What the FTP server sends for LIST: the long form of Unix's ls, one entry to a line, which FTP clients parse
// to walk a tree. The station's files belong to no account that a client knows, so all show owner and group "ftp".
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace zav {

// Without its newline. An entry changed in the half year up to `now` is dated with its time, any other with its
// year, both in local time.
std::string ftpsrv_list_line(const file_info& entry, i64 now);

// The listing of `path`, as a directory listing walks it, in a temporary file ready to be read; not open on failure.
File ftpsrv_list_to_temp(std::string_view path);

}  // namespace zav
