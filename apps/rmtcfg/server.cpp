#include "apps/rmtcfg/server.h"

#include "kernel/path.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "platform/files.h"

namespace zav {

namespace {

constexpr size_t SESSION_STACK = 1024;
constexpr size_t LONGEST_NAME = 79;

void rmtcfg_send_file(Socket s, std::string_view name)
{
    const std::string directory = path_resolve("/", path_under_root("/rmtcfg"));
    const std::string path = path_resolve(directory, name);
    log_write(s, "Opening config file: %s\n", path.c_str());
    File file = path.starts_with(directory + '/') ? File::open(path, file_mode::read) : File();
    if (!file) {
        sock_put_string(s, "#Config file: " + path + " is unavailable.\n");
        return;
    }
    sock_put_string(s, "#Config file: " + path + ":\n");
    while (const std::optional<std::string> line = file.read_line()) {
        if (file.failed() || !sock_put_string(s, *line + '\n'))
            break;
        proc_yield();
    }
    // An orderly close would tell the client that it has the whole file.
    if (file.failed())
        sock_shutdown(s, sock_how::both);
}

void rmtcfg_session(Socket s)
{
    sock_mode_set(s, sock_mode::ascii);
    log_write(s, "Remote Config Start");
    const std::string name = sock_read_whole_line(s, LONGEST_NAME).value_or(sock_line()).text;
    if (!name.empty())
        rmtcfg_send_file(s, name);
    else
        sock_put_string(s, "#Rmtcfg Server: No Filename Specified!\n");
    sock_close(s);
    log_write("Remote Config Complete");
}

}  // namespace

server rmtcfg_server{"RmtCfg listener", RMTCFG_PORT, "RmtCfg server", SESSION_STACK, rmtcfg_session};

}  // namespace zav
