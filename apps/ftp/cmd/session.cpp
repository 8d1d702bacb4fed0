// An FTP session: the connection, the "ftp> " prompt and the commands that move no files.
#include "apps/common/client.h"
#include "apps/ftp/cmd/commands.h"
#include "apps/ftp/login.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

ftp_type ftp_initial_type = ftp_type::ascii;
u16 ftp_initial_bytesize = 8;

int show_or_set_type(ftp_type& type, u16& bytesize, Args args)
{
    if (args.size() < 2) {
        if (type == ftp_type::logical)
            sock_out_printf("Logical bytesize %d\n", bytesize);
        else
            sock_out_string(type == ftp_type::ascii ? "Ascii\n" : "Image\n");
        return 0;
    }
    const std::optional<ftp_type> named = ftp_type_named(args[1]);
    if (!named) {
        sock_out_printf("Invalid type %s\n", args[1].c_str());
        return 1;
    }
    type = *named;
    if (type == ftp_type::logical)
        bytesize = args.size() > 2 ? static_cast<u16>(txt_decimal(args[2])) : 0;
    return 0;
}

int ftpcli_type(Args args, ftpcli_block& ftp)
{
    return show_or_set_type(ftp.type, ftp.bytesize, args);
}

int ftpcli_ascii(Args, ftpcli_block& ftp)
{
    ftp.type = ftp_type::ascii;
    return 0;
}

int ftpcli_binary(Args, ftpcli_block& ftp)
{
    ftp.type = ftp_type::image;
    return 0;
}

int ftpcli_batch(Args args, ftpcli_block& ftp)
{
    return parse_onoff(ftp.batch, "Command batching", args);
}

int ftpcli_hash(Args, ftpcli_block& ftp)
{
    ftp.verbose = FTP_SHOW_HASH_MARKS;
    return 0;
}

int ftpcli_verbose(Args args, ftpcli_block& ftp)
{
    return parse_num_unsigned(ftp.verbose, "Verbose", args);
}

int ftpcli_flow(Args args, ftpcli_block& ftp)
{
    return parse_onoff(ftp.sp.flow, "Flow control", args);
}

int ftpcli_cd(Args args, ftpcli_block& ftp)
{
    return ftpcli_ask(ftp, "CWD " + args[1]);
}

int ftpcli_mkdir(Args args, ftpcli_block& ftp)
{
    return ftpcli_ask(ftp, "XMKD " + args[1]);
}

int ftpcli_rmdir(Args args, ftpcli_block& ftp)
{
    return ftpcli_ask(ftp, "XRMD " + args[1]);
}

int ftpcli_quit(Args, ftpcli_block& ftp)
{
    ftpcli_ask(ftp, "QUIT");
    ftpcli_read_reply(ftp);  // until the server closes
    return FTP_NO_REPLY;
}

constexpr cmd_entry<ftpcli_block&> ftpcli_cmds[] = {
    {"", cmd_noop},
    {"ascii", ftpcli_ascii},
    {"batch", ftpcli_batch},
    {"binary", ftpcli_binary},
    {"cd", ftpcli_cd, 0, 2, "cd <directory>"},
    {"dir", ftpcli_dir},
    {"list", ftpcli_dir},
    {"get", ftpcli_get, 0, 2, "get <remotefile> <localfile>"},
    {"hash", ftpcli_hash},
    {"ls", ftpcli_ls},
    {"mget", ftpcli_mget, 0, 2, "mget <file> [<file> ...]"},
    {"mkdir", ftpcli_mkdir, 0, 2, "mkdir <directory>"},
    {"mput", ftpcli_mput, 0, 2, "mput <file> [<file> ...]"},
    {"nlst", ftpcli_ls},
    {"quit", ftpcli_quit},
    {"rmdir", ftpcli_rmdir, 0, 2, "rmdir <directory>"},
    {"put", ftpcli_put, 0, 2, "put <localfile> <remotefile>"},
    {"type", ftpcli_type},
    {"verbose", ftpcli_verbose},
    {"flow", ftpcli_flow},
};

// A line that the client cannot run goes to the server as it was typed, and all of the reply is shown.
int run_typed_line(ftpcli_block& ftp)
{
    if (!sock_state_text(ftp.sp.network))
        return FTP_NO_REPLY;
    const std::optional<std::string> line = ftpcli_prompt_line(ftp.sp, "ftp> ");
    if (!line)
        return FTP_NO_REPLY;
    if (const int result = parse_run_line<ftpcli_block&>(ftpcli_cmds, nullptr, *line, ftp); result != -1)
        return result;

    const u16 verbose = std::exchange(ftp.verbose, FTP_SHOW_REPLIES);
    const int reply = ftpcli_ask(ftp, *line);
    ftp.verbose = verbose;
    return reply;
}

void converse(session& sp)
{
    ftpcli_block ftp(sp);
    ftp.type = ftp_initial_type;
    ftp.bytesize = ftp_initial_bytesize;
    sp.control = &ftp;
    sock_flushchar_set(sp.network, std::nullopt);

    int reply = ftpcli_read_reply(ftp);
    if (reply >= FTP_REFUSED)
        return;
    while (reply != FTP_NO_REPLY) {
        if (reply == FTP_SERVICE_READY)
            reply = ftpcli_give_user(ftp);
        else if (reply == FTP_NEED_PASSWORD)
            reply = ftpcli_give_password(ftp);
        else
            reply = run_typed_line(ftp);
    }
}

}  // namespace

int cmd_ftp(Args args)
{
    const std::optional<u16> port = client_port(args, FTP_CONTROL_PORT);
    if (!port)
        return 1;
    OwnedSession sp = client_open(args[1], session_type::ftp);
    if (!sp)
        return 1;
    sp->flow = false;
    const u32 address = client_resolve(sp->name);
    if (address == 0 || !client_socket(*sp))
        return client_leave(std::move(sp), 1);
    if (client_connect(*sp, ipsock{address, *port}))
        converse(*sp);
    client_report_close(*sp);
    return client_leave(std::move(sp), 0);
}

int cmd_ftype(Args args)
{
    if (args.size() < 2)
        sock_out_string("Ftp initial TYPE is ");
    return show_or_set_type(ftp_initial_type, ftp_initial_bytesize, args);
}

}  // namespace zav
