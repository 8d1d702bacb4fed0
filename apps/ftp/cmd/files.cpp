// The FTP commands that move files and listings, and `abort`, which stops them from the console.
#include <algorithm>

#include "apps/ftp/cmd/commands.h"
#include "apps/ftp/transfer.h"
#include "kernel/directory.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

// What ends the directory part of a name: in the server's list, and in a list file, which may be for any system.
constexpr std::string_view SERVER_SEPARATORS = "/\\:";
constexpr std::string_view LIST_FILE_SEPARATORS = "\\/[]<>,?#~()&%";

// However a command ends, the client is idle again and an abort is forgotten.
int finish(ftpcli_block& ftp, int result = 0)
{
    ftp.state = ftp_state::idle;
    ftp.abort = false;
    return result;
}

int list(const char* command, Args args, ftpcli_block& ftp)
{
    ftpcli_recv_data(ftp, command, args.size() > 1 ? args[1] : "",
                     args.size() > 2 ? std::optional(args[2]) : std::nullopt);
    return finish(ftp);
}

// The name without its directory, and with one extension at the most.
std::string local_name(std::string_view remote, std::string_view separators)
{
    if (const size_t last = remote.find_last_of(separators); last != std::string_view::npos)
        remote.remove_prefix(last + 1);
    const size_t extension = remote.find_first_not_of('.', remote.find('.'));
    return std::string(remote.substr(0, remote.find('.', extension)));
}

// A copy, because the list file may be among those that are fetched.
File names_from_list_file(const std::string& name)
{
    File list_file = File::open(name, file_mode::read);
    if (!list_file) {
        sock_out_printf("Can't open listfile: %s\n", name.c_str());
        return {};
    }
    if (File names = File::temporary()) {
        while (const std::optional<std::string> line = list_file.read_line())
            names.write(*line + '\n');
        if (names.flush() && names.seek(0))
            return names;
    }
    sock_out_printf("Can't open tempfile: %s\n", name.c_str());
    return {};
}

File names_from_server(ftpcli_block& ftp, const std::string& pattern)
{
    if (File names = File::temporary(); names && ftpcli_recv_names(ftp, pattern, names) && names.seek(0))
        return names;
    if (!ftp.abort)
        sock_out_printf("Can't NLST %s\n", pattern.c_str());
    return {};
}

}  // namespace

int ftpcli_get(Args args, ftpcli_block& ftp)
{
    ftpcli_recv_data(ftp, "RETR", args[1], args[args.size() > 2 ? 2 : 1]);
    return finish(ftp);
}

int ftpcli_put(Args args, ftpcli_block& ftp)
{
    ftpcli_send_data(ftp, args[args.size() > 2 ? 2 : 1], args[1]);
    return finish(ftp);
}

int ftpcli_dir(Args args, ftpcli_block& ftp)
{
    return list("LIST", args, ftp);
}

int ftpcli_ls(Args args, ftpcli_block& ftp)
{
    return list("NLST", args, ftp);
}

int ftpcli_mget(Args args, ftpcli_block& ftp)
{
    ftp.state = ftp_state::receiving;
    for (const std::string& word : args.subspan(1)) {
        const bool listed = word.starts_with('@');
        File names = listed ? names_from_list_file(word.substr(1)) : names_from_server(ftp, word);
        if (ftp.abort)
            break;
        if (!names)
            continue;
        while (const std::optional<std::string> name = names.read_line()) {
            ftpcli_recv_data(ftp, "RETR", *name, local_name(*name, listed ? LIST_FILE_SEPARATORS : SERVER_SEPARATORS));
            if (ftp.abort)
                return finish(ftp, 1);
        }
    }
    return finish(ftp);
}

int ftpcli_mput(Args args, ftpcli_block& ftp)
{
    File names = File::temporary();
    const auto add_names = [&names](const std::string& path) {
        return path_dir_list(path, listing_form::names, names);
    };
    if (!names || !std::all_of(args.begin() + 1, args.end(), add_names) || !names.seek(0)) {
        sock_out_string("Can't list local files\n");
        return 1;
    }
    ftp.state = ftp_state::sending;
    for (std::optional<std::string> name; !ftp.abort && (name = names.read_line());)
        ftpcli_send_data(ftp, *name, *name);
    return finish(ftp);
}

int cmd_abort(Args args, session* target)
{
    const session* sp = args.size() > 1 ? session_by_number(args[1]) : target;
    if (!sp || sp->type != session_type::ftp) {
        sock_out_string("Not an active FTP session\n");
        return 1;
    }
    ftpcli_block* ftp = sp->control.as<ftpcli_block>();
    if (!ftp || ftp->state == ftp_state::idle) {
        sock_out_string("No active transfer\n");
        return 1;
    }
    ftpcli_abort(*ftp);
    return 0;
}

}  // namespace zav
