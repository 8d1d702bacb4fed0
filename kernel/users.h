// The user file, which gives each user of the FTP server and the mailbox a password, a home and rights.
// It is read at every login, so a change takes effect at once.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

// The bits above these are the mailbox's.
enum : u16 {
    PERM_READ = 0x0001,
    PERM_CREATE = 0x0002,
    PERM_WRITE = 0x0004,
};

struct user_access {
    u16 permissions = 0;
    std::string home;        // directories, separated by ';'
    bool anonymous = false;  // no password was checked
};

// Nothing for an unknown user or a wrong password. With no password given, none is checked.
std::optional<user_access> path_user_access(std::string_view name, std::optional<std::string_view> password);

}  // namespace zav
