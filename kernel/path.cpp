#include "kernel/path.h"

#include <algorithm>
#include <array>

#include "kernel/text.h"
#include "platform/files.h"

namespace zav {

namespace {

// In the order of station_file.
constexpr std::array path_file_names{
    "/autoexec.zav",       "/ftpusers",      "/net.rc",         "/spool/mail.log", "/spool/mail", "/spool/mqueue",
    "/spool/mqueue/*.wrk", "/spool/rqueue",  "/alias",          "/domain.txt",     "/finger",     "/spool/areas",
    "/spool/help",         "/spool/rewrite", "/spool/signatur", "/popusers",       "/spool/news", "/spool/forward.bbs",
    "/spool/history",      "/netrom.sav",
};

constexpr std::string_view SEPARATORS = "/\\";

std::string root;

std::string_view without_leading_blanks(std::string_view text)
{
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

void path_append_parts(std::string& path, std::string_view text)
{
    for (const std::string& part : txt_split(text, SEPARATORS)) {
        if (part == "..")
            path.resize(path.empty() ? 0 : path.rfind('/'));
        else if (part != ".")
            path += '/' + part;
    }
}

}  // namespace

const std::string& path_root()
{
    return root;
}

void path_set_root(std::string_view directory)
{
    root = path_resolve(pc_current_directory().value_or("/"), directory);
}

std::string path_under_root(std::string_view name)
{
    if (root.empty())
        return std::string(name);
    std::string path = root + '/' + std::string(name);
    const auto doubled = [](char a, char b) { return a == '/' && b == '/'; };
    path.erase(std::unique(path.begin(), path.end(), doubled), path.end());
    return path;
}

std::string path_file_name(station_file file)
{
    return path_under_root(path_file_names[static_cast<size_t>(file)]);
}

std::string path_resolve(std::string_view current_directory, std::string_view path)
{
    path = without_leading_blanks(path);
    std::string resolved;
    if (path.find_first_of(SEPARATORS) != 0)
        path_append_parts(resolved, without_leading_blanks(current_directory));
    path_append_parts(resolved, path);
    return resolved.empty() ? "/" : resolved;
}

bool path_char_allowed(char c)
{
    return txt_is_letter(c) || txt_is_digit(c) ||
           std::string_view("!#$%&'()-^_{}~@`").find(c) != std::string_view::npos;
}

std::optional<size_t> path_bad_char(std::string_view name)
{
    const auto bad = std::ranges::find_if_not(name, path_char_allowed);
    return bad == name.end() ? std::nullopt : std::optional<size_t>(bad - name.begin());
}

}  // namespace zav
