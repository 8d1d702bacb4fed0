#include "apps/ftp/login.h"

#include "kernel/path.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/system.h"

namespace zav {
namespace {

struct netrc_login {
    std::string user;
    std::optional<std::string> password;
};

// The lines are "host user password", where the password may hold blanks or be missing.
std::optional<netrc_login> ftpcli_netrc_lookup(const std::string& host)
{
    File file = File::open(path_file_name(station_file::net_rc), file_mode::read);
    if (!file)
        return std::nullopt;
    while (const std::optional<std::string> line = file.read_piece(SIZE_MAX)) {
        if (line->starts_with('#') || !line->starts_with(host + ' ') || !line->ends_with('\n'))
            continue;
        const std::string rest(txt_strip_line_end(*line).substr(host.size() + 1));
        const size_t blank = rest.find(' ');
        netrc_login login{.user = rest.substr(0, blank)};
        if (login.user == "*")
            login.password = "anonymous";
        else if (blank != std::string::npos)
            login.password = rest.substr(blank + 1);
        return login;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ftpcli_prompt_line(const session& sp, std::string_view prompt)
{
    constexpr size_t longest_line = 255;
    if (sock_qlen(proc_current->input, sock_direction::input) <= 0)
        sock_out_string(prompt);
    sock_flush_out(sp.screen);
    const std::optional<sock_line> line = sock_read_whole_line(proc_current->input, longest_line);
    return line ? std::optional(line->text) : std::nullopt;
}

int ftpcli_give_user(ftpcli_block& ftp)
{
    if (const std::optional<netrc_login> login = ftpcli_netrc_lookup(ftp.sp.name)) {
        ftp.password = login->password;
        return ftpcli_ask(ftp, "USER " + login->user);
    }
    const std::optional<std::string> usual = pc_environment("USER");
    const std::optional<std::string> typed =
        ftpcli_prompt_line(ftp.sp, usual ? "Enter user name (" + *usual + "): " : "Enter user name: ");
    if (!typed)
        return FTP_NO_REPLY;
    if (typed->empty() && !usual) {
        sock_out_string("No username sent\n");
        return FTP_COMPLETE;
    }
    return ftpcli_ask(ftp, "USER " + (typed->empty() ? *usual : *typed));
}

int ftpcli_give_password(ftpcli_block& ftp)
{
    if (const std::optional<std::string> known = std::exchange(ftp.password, std::nullopt))
        return ftpcli_ask(ftp, "PASS " + *known);

    ftp.sp.echo = false;
    const std::optional<std::string> typed = ftpcli_prompt_line(ftp.sp, "Password: ");
    sock_out_char('\n');
    ftp.sp.echo = true;
    if (!typed)
        return FTP_NO_REPLY;
    if (typed->empty()) {
        sock_out_string("Password must be provided.\nLoggin failed.\n");
        return FTP_COMPLETE;
    }
    return ftpcli_ask(ftp, "PASS " + *typed);
}

}  // namespace zav
