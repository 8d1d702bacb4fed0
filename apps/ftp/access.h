// What a user's line in the user file lets him do to files, and what the log may say about his login.
// The FTP server and the mailbox keep to the same rules.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

// `enter` is changing into a directory: besides the places that may be read, it reaches the directories that lead
// to them, so that a client can walk there from "/"; nothing there may be listed, read or changed.
enum class file_operation { read, store, remove, make_directory, remove_directory, enter };

// `path_list` is the user's home field. `path` comes from path_resolve, and is judged by the place on disk to which
// it leads. Act on the answer before the next wait.
bool ftpsrv_path_allowed(std::string_view path_list, u16 permissions, file_operation operation, std::string_view path);

// The first directory of a home field.
std::string ftpsrv_start_directory(std::string_view path_list);

// What the log shows of a password that nobody checked. From "anonymous" and "ftp" it is by custom a mail address;
// from anyone else it may be a real password, typed after a misspelt name, and "*" takes its place.
std::string ftpsrv_loggable_password(std::string_view user, std::string_view password);

}  // namespace zav
