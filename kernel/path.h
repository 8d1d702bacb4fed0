// The root directory with the station's files under it, and paths that users type.
// These are operations on text; platform/files.h finds the files.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

enum class station_file {
    startup,
    ftp_users,
    net_rc,
    mail_log,
    mail_directory,
    mail_queue,
    mail_jobs,  // a pattern
    router_queue,
    aliases,
    domain_cache,
    finger_directory,
    areas,
    help_directory,
    rewrite_rules,
    signatures,
    pop_users,
    news,
    forwarding,
    history,
    netrom_save,
};

// Absolute, or empty when none was given.
const std::string& path_root();
void path_set_root(std::string_view directory);

std::string path_under_root(std::string_view name);
std::string path_file_name(station_file file);

// The absolute path, with '/' for '\' and no empty, "." or ".." component. It cannot climb above "/".
std::string path_resolve(std::string_view current_directory, std::string_view path);

// The characters of a DOS file name: no dot, no separator, no blank, no control character.
bool path_char_allowed(char c);
// The position of the first other character.
std::optional<size_t> path_bad_char(std::string_view name);

}  // namespace zav
