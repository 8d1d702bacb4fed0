#include "apps/finger/server.h"

#include "kernel/directory.h"
#include "kernel/path.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/sock/transfer.h"

namespace zav {
namespace {

constexpr size_t LONGEST_QUERY = 79;

// A query may ask for a long answer (RFC 1288 2.3): there is only the one, so the flag and its blanks are dropped.
std::string without_verbose_flag(std::string_view query)
{
    constexpr std::string_view flag = "/W";
    if (!query.starts_with(flag) || (query.size() > flag.size() && query[flag.size()] != ' '))
        return std::string(query);
    query.remove_prefix(std::min(query.find_first_not_of(' ', flag.size()), query.size()));
    return std::string(query);
}

void describe_user(const Socket& client, const std::string& directory, const std::string& name)
{
    const std::string path = path_resolve(directory, name);
    if (!path.starts_with(directory + '/'))
        sock_printf(client, "Invalid user name %s\n", name.c_str());
    else if (File file = File::open(path, file_mode::read))
        sock_file_send(file, client, transfer_form::lines);
    else
        sock_printf(client, "User %s not known\n", name.c_str());
}

void list_users(const Socket& client, const std::string& directory)
{
    const std::optional<file_info> found = pc_file_info(directory);
    if (File listing = found && found->directory ? path_dir_to_temp(directory, listing_form::names) : File()) {
        sock_put_string(client, "Known users on this system:\n");
        sock_file_send(listing, client, transfer_form::lines);
    } else {
        sock_put_string(client, "No finger information available\n");
    }
    if (finger_hook)
        finger_hook(client);
}

}  // namespace

void fingerd(Socket client)
{
    sock_mode_set(client, sock_mode::ascii);
    log_write(client, "open Finger");

    const std::string name =
        without_verbose_flag(sock_read_whole_line(client, LONGEST_QUERY).value_or(sock_line()).text);
    const std::string directory = path_resolve("/", path_file_name(station_file::finger_directory));
    if (name.empty())
        list_users(client, directory);
    else
        describe_user(client, directory, name);

    sock_close(client);
    log_write("close Finger");
}

}  // namespace zav
