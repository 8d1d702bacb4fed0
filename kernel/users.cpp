#include "kernel/users.h"

#include <algorithm>

#include "kernel/path.h"
#include "kernel/text.h"
#include "platform/files.h"

namespace zav {

namespace {

enum field { NAME, PASSWORD, HOME, PERMISSIONS };

// The user's own line, else the one for everybody, else none.
std::vector<std::string> find_line(std::string_view name)
{
    File file = File::open(path_file_name(station_file::ftp_users), file_mode::read);
    std::vector<std::string> for_everybody;
    while (const std::optional<std::string> line = file.read_line()) {
        std::vector<std::string> fields = txt_split(*line);
        if (fields.size() <= PASSWORD || fields[NAME].starts_with('#'))
            continue;
        if (txt_equal_nocase(fields[NAME], name))
            return fields;
        if (txt_equal_nocase(fields[NAME], "univperm"))
            for_everybody = std::move(fields);
    }
    return for_everybody;
}

}  // namespace

std::optional<user_access> path_user_access(std::string_view name, std::optional<std::string_view> password)
{
    std::vector<std::string> fields = find_line(name);
    if (fields.size() <= PERMISSIONS)
        return std::nullopt;
    const bool anonymous = !password || fields[PASSWORD] == "*";
    if (!anonymous && *password != fields[PASSWORD])
        return std::nullopt;
    std::ranges::replace(fields[HOME], '\\', '/');
    return user_access{static_cast<u16>(txt_decimal(fields[PERMISSIONS])), fields[HOME], anonymous};
}

}  // namespace zav
