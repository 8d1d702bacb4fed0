#include "apps/telnet/protocol.h"
#include "console/cmd/commands.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {

namespace {

constexpr size_t UPLOAD_STACK = 1024;
constexpr size_t UPLOAD_PIECE = 511;

std::string connection_columns(const session& sp, const sock* s, long also_received)
{
    const char* state = sock_state_text(s);
    return txt_printf("%-4d%-8s%6ld%6ld %-13s", sock_number(s), session_type_name(sp.type),
                      also_received + (s ? sock_qlen(s, sock_direction::input) : 0),
                      s ? sock_qlen(s, sock_direction::output) : 0, state ? state : "Limbo!");
}

std::string session_lines(const session& sp)
{
    std::string text = txt_printf("%c%-3u", &sp == session_last ? '*' : ' ', sp.number) +
                       connection_columns(sp, sp.network, sock_qlen(sp.screen, sock_direction::output));
    if (!sp.name.empty())
        text += sp.name + ' ';
    if (sock_peername(sp.network))
        text += '(' + sock_peer_text(sp.network) + ')';
    text += '\n';

    if (sp.data) {
        text += "    " + connection_columns(sp, sp.data, 0) + sp.name;
        text += sock_peername(sp.data) ? " (" + sock_peer_text(sp.data) + ")\n" : "\n";
    }
    if (sp.record_file)
        text += "    Record: " + sp.record_name + '\n';
    if (sp.uploader)
        text += "    Upload: " + sp.upload_name + '\n';
    return text;
}

int list_sessions()
{
    std::string text = " #  S#  Type     Rcv-Q Snd-Q State        Remote socket\n";
    for (const Handle<session>& sp : session_all()) {
        if (sp->type != session_type::command)
            text += session_lines(*sp);
    }
    sock_out_string(text);
    return 0;
}

// Runs `action` on the session that the command names, or else on `target`.
int with_session(Args args, session* target, void (*action)(session&))
{
    session* sp = args.size() > 1 ? session_by_number(args[1]) : target;
    if (!sp) {
        sock_out_string("Invalid session\n");
        return -1;
    }
    const NoSwitch no_switch;
    action(*sp);
    return 0;
}

int refuse_no_session()
{
    sock_out_string("No current session\n");
    return 1;
}

// The file goes out in full buffers, not a line at a time.
class Unflushed {
public:
    explicit Unflushed(Socket s) : socket_(s), flush_char_(sock_flushchar_set(s, std::nullopt)) {}
    Unflushed(const Unflushed&) = delete;
    Unflushed& operator=(const Unflushed&) = delete;
    ~Unflushed() { sock_flushchar_set(socket_, flush_char_); }

private:
    Socket socket_;
    std::optional<char> flush_char_;
};

void upload(File& file, const Socket& network, bool telnet)
{
    const Unflushed unflushed(network);
    while (const std::optional<std::string> piece = file.read_text(UPLOAD_PIECE)) {
        if (!sock_put_string(network, telnet ? telnet_escape(*piece) : *piece))
            return;
    }
    sock_flush_out(network);
}

int start_upload(session& sp, const std::string& name)
{
    File file = File::open(name, file_mode::read);
    if (!file) {
        sock_out_printf("Can't read %s: %s\n", name.c_str(), pc_error_text().c_str());
        return 1;
    }
    // The terminal client speaks telnet on its connection, whichever kind it is.
    const bool telnet = sp.type == session_type::telnet || sp.type == session_type::ax25;
    auto body = [source = std::move(file), network = Socket(sp.network), telnet]() mutable {
        upload(source, network, telnet);
    };
    sp.upload_name = name;
    sp.uploader.reset(proc_create("upload", UPLOAD_STACK, std::move(body)));
    return sp.uploader ? 0 : 1;
}

}  // namespace

int cmd_resume(Args /*args*/, session* target)
{
    if (target != session_console)
        session_switch_to(target);
    return 0;
}

int cmd_session(Args args)
{
    if (args.size() < 2)
        return list_sessions();
    session* sp = session_by_number(args[1]);
    if (!sp) {
        sock_out_printf("Session %s not active\n", args[1].c_str());
        return 1;
    }
    if (args.size() == 2)
        return cmd_resume(args, sp);
    if (args[2].starts_with('f'))
        parse_onoff(sp->flow, "Set flowmode on/off", args.subspan(2));
    else
        sock_out_string("usage:session # [flow [on/off]]\n");
    return 0;
}

int cmd_close(Args args, session* target)
{
    return with_session(args, target, [](session& sp) {
        sock_shutdown(sp.network, sock_how::sending);
        // A serial line has no far end that would close in return.
        if (sp.type == session_type::tip)
            proc_alert(sp.owner, PROC_RESET);
    });
}

int cmd_reset(Args args, session* target)
{
    return with_session(args, target, [](session& sp) {
        if (&sp == session_console)
            return;
        sock_shutdown(sp.network, sock_how::both);
        sock_shutdown(sp.data, sock_how::both);
        proc_alert(sp.owner, PROC_RESET);
    });
}

int cmd_kick(Args args, session* target)
{
    return with_session(args, target, [](session& sp) {
        sock_kick_conn(sp.network);
        sock_kick_conn(sp.data);
    });
}

int cmd_record(Args args, session* target)
{
    if (!target)
        return refuse_no_session();
    std::string report;
    if (args.size() > 1) {
        target->record_name = args[1];
        target->record_file = args[1] == "off" ? File() : File::open(args[1], file_mode::append);
        if (args[1] != "off" && !target->record_file)
            report = txt_printf("Can't open %s: %s\n", args[1].c_str(), pc_error_text().c_str());
    }
    sock_out_string(report +
                    (target->record_file ? "Recording into " + target->record_name + '\n' : "Recording off\n"));
    return 0;
}

int cmd_upload(Args args, session* target)
{
    if (!target)
        return refuse_no_session();
    if (args.size() < 2) {
        sock_out_printf("Uploading %s\n", target->uploader ? target->upload_name.c_str() : "off");
        return 0;
    }
    if (!target->uploader)
        return start_upload(*target, args[1]);
    if (args[1] != "stop") {
        sock_out_printf("Already uploading %s\n", target->upload_name.c_str());
        return 1;
    }
    target->uploader.reset();
    return 0;
}

}  // namespace zav
