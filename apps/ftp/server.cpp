#include "apps/ftp/server.h"

#include <algorithm>

#include "apps/ftp/access.h"
#include "apps/ftp/incoming.h"
#include "apps/ftp/listing.h"
#include "apps/ftp/protocol.h"
#include "console/settings.h"
#include "kernel/directory.h"
#include "kernel/path.h"
#include "kernel/text.h"
#include "kernel/users.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/sock/transfer.h"
#include "platform/clock.h"

namespace zav {
namespace {

constexpr size_t LONGEST_COMMAND = 511;

constexpr const char* UNKNOWN_COMMAND = "500 Unknown command";
constexpr const char* PERMISSION_DENIED = "550 Permission denied";
constexpr const char* DATA_RESET = "425 Data connection reset";
// A client's port that drops the call would otherwise be called for ever, and hold the session after the client.
constexpr i64 DATA_CONNECT_MS = 60'000;
// A client that has stopped, or gone without a word, would otherwise hold its sockets for ever: one that sends no
// command, and one that takes nothing of the replies, for this long.
constexpr i64 CONTROL_IDLE_MS = 5 * 60'000;
constexpr i64 DATA_STALL_MS = 5 * 60'000;
constexpr const char* TRANSFER_STALLED = "426 Data connection timed out";

struct ftpsrv_block {
    Socket control;
    u32 client_address = 0;
    ipsock data_port;
    OwnedSocket passive;  // the listener that PASV opened for the next transfer, if it did
    ftp_type type = ftp_type::ascii;
    std::optional<std::string> user;
    std::optional<user_access> login;
    std::string directory;
    std::string argument;  // of the path verb being served, as the client wrote it
    bool quitting = false;
};

void reply(const ftpsrv_block& ftp, const char* format, ...) ZAV_PRINTF(2);
void reply(const ftpsrv_block& ftp, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = txt_vprintf(format, arguments);
    va_end(arguments);
    sock_put_string(ftp.control, text + '\n');
}

void refuse_directory(const ftpsrv_block& ftp, const std::string& path, const std::string& reason)
{
    reply(ftp, "553 Can't read directory \"%s\": %s", path.c_str(), reason.c_str());
}

void refuse_creation(const ftpsrv_block& ftp, const std::string& path)
{
    reply(ftp, "553 Can't create \"%s\": %s", path.c_str(), pc_error_text().c_str());
}

// Only a call from the client itself is taken: anyone else could steal what is sent, or plant what is stored
// (RFC 2577). The listener is gone afterwards, whatever came of it.
OwnedSocket accept_from_client(ftpsrv_block& ftp)
{
    const OwnedSocket listener = std::move(ftp.passive);
    for (;;) {
        OwnedSocket data(sock_accept(listener));
        if (!data || sock_peer_ip(data).address == ftp.client_address)
            return data;
        sock_shutdown(data, sock_how::both);
    }
}

OwnedSocket call_client(const ftpsrv_block& ftp)
{
    OwnedSocket data = sock_create(sock_family::internet, sock_kind::stream);
    sock_bind(data, ipsock{0, FTP_DATA_PORT});
    return sock_connect(data, ftp.data_port) ? std::move(data) : OwnedSocket();
}

// Null when it could not be made, and the client has been told so. A warning comes first in the 150 reply, whose
// lines a client reads as one (RFC 959 4.2): a reply of its own would be taken for the answer to the command.
OwnedSocket open_data_connection(ftpsrv_block& ftp, const char* command, const std::string& path,
                                 const std::string& warning = "")
{
    if (!warning.empty())
        reply(ftp, "150-%s", warning.c_str());
    reply(ftp, "150 Opening data connection for %s %s", command, path.c_str());
    OwnedSocket data = [&] {
        const Alarm patience(DATA_CONNECT_MS);
        return ftp.passive ? accept_from_client(ftp) : call_client(ftp);
    }();
    if (!data)
        reply(ftp, DATA_RESET);
    return data;
}

// A transfer, and the call or the wait that is to make its data connection, is given up as soon as the client ends
// the control connection by closing or resetting it: nobody is left to be told how it went.
OwnedProc watch_control(const ftpsrv_block& ftp)
{
    return sock_watch_peer(ftp.control);
}

// After a wait that failed: its time ran out.
bool timed_out()
{
    return sock_errno == SOCK_TIMED_OUT;
}

void ftpsrv_send_data(ftpsrv_block& ftp, const char* command, const std::string& path, File file, transfer_form form,
                      const std::string& warning = "")
{
    const OwnedProc watch = watch_control(ftp);
    const OwnedSocket data = open_data_connection(ftp, command, path, warning);
    if (!data)
        return;
    if (sock_file_send(file, data, form, {.patience_ms = DATA_STALL_MS}))
        return reply(ftp, "226 File sent OK");
    reply(ftp, !file.failed() && timed_out() ? TRANSFER_STALLED : DATA_RESET);
    sock_shutdown(data, sock_how::both);
}

void ftpsrv_recv_data(ftpsrv_block& ftp, const std::string& path, IncomingFile& target)
{
    const OwnedProc watch = watch_control(ftp);
    const OwnedSocket data = open_data_connection(ftp, "STOR", path);
    if (!data)
        return;
    File file = target.begin();
    const bool received =
        file && sock_file_recv(&file, data, ftp_transfer_form(ftp.type), {.patience_ms = DATA_STALL_MS});
    if (received && file.close())
        return reply(ftp, "226 File received OK");
    const bool connection_failed = file && !file.failed();
    const bool stalled = connection_failed && timed_out();
    const std::string reason = connection_failed ? "Connection reset" : pc_error_text();
    file.close();
    if (stalled)
        reply(ftp, TRANSFER_STALLED);
    else
        reply(ftp, "552 Write error: %s", reason.c_str());
    sock_shutdown(data, sock_how::both);
}

void take_user(ftpsrv_block& ftp, const std::string& name)
{
    ftp.user = name;
    reply(ftp, "331 Enter PASS command");
}

void ftpsrv_login(ftpsrv_block& ftp, const std::string& password)
{
    if (!ftp.user)
        return reply(ftp, "503 Login with USER first.");
    std::optional<user_access> access = path_user_access(*ftp.user, password);
    if (!access)
        access = path_user_access(*ftp.user, txt_lower(password));
    if (!access)
        return reply(ftp, PERMISSION_DENIED);

    ftp.login = access;
    ftp.directory = ftpsrv_start_directory(access->home);
    if (access->anonymous) {
        reply(ftp, "230 Logged in as anonymous, restrictions apply");
        log_write(ftp.control, "%s logged in, ID %s", ftp.user->c_str(),
                  ftpsrv_loggable_password(*ftp.user, txt_lower(password)).c_str());
    } else {
        reply(ftp, "230 Logged in");
        log_write(ftp.control, "%s logged in", ftp.user->c_str());
    }
}

void quit(ftpsrv_block& ftp, const std::string&)
{
    reply(ftp, "221 Goodbye!");
    ftp.quitting = true;
}

void not_implemented(ftpsrv_block& ftp, const std::string&)
{
    reply(ftp, "502 Command not yet implemented");
}

void set_type(ftpsrv_block& ftp, const std::string& argument)
{
    const std::optional<ftp_type> type = ftp_type_named(argument);
    if (!type)
        return reply(ftp, "501 Unknown type \"%s\"", argument.c_str());
    const std::vector<std::string> words = txt_split(argument);
    if (type == ftp_type::logical && (words.size() < 2 || !words[1].starts_with('8')))
        return reply(ftp, "501 Only logical bytesize 8 supported");
    ftp.type = *type;
    reply(ftp, "200 Type %s OK", (type == ftp_type::logical ? words[1] : argument).c_str());
}

void accept_only(const ftpsrv_block& ftp, char supported, const std::string& argument)
{
    reply(ftp, argument.starts_with(supported) ? "200 Ok" : "500 Unsupported command or option");
}

void set_structure(ftpsrv_block& ftp, const std::string& argument)
{
    accept_only(ftp, 'f', argument);
}

void set_mode(ftpsrv_block& ftp, const std::string& argument)
{
    accept_only(ftp, 's', argument);
}

// Only the client's own address will do, or it could have the station talk to anyone (RFC 2577).
void set_port(ftpsrv_block& ftp, const std::string& argument)
{
    const std::optional<ipsock> port = ftpsrv_parse_port(argument);
    if (!port)
        return reply(ftp, "501 Bad port syntax");
    if (port->address != ftp.client_address)
        return reply(ftp, PERMISSION_DENIED);
    ftp.data_port = *port;
    ftp.passive.reset();
    reply(ftp, "200 Port command okay");
}

// The client is to call a fresh port at the address by which it reached the station (RFC 1123 4.1.2.6), for the
// next transfer only.
void open_passive(ftpsrv_block& ftp, const std::string&)
{
    ftp.passive.reset();
    OwnedSocket listener = sock_create(sock_family::internet, sock_kind::stream);
    if (!sock_listen(listener, true))
        return reply(ftp, "425 Can't open data connection");
    const ipsock called{sock_local_ip(ftp.control).address, sock_local_ip(listener).port};
    ftp.passive = std::move(listener);
    reply(ftp, "227 Entering Passive Mode (%s)", ftp_port_text(called).c_str());
}

void keep_up(ftpsrv_block& ftp, const std::string&)
{
    reply(ftp, "200 NOOP ok");
}

void show_directory(ftpsrv_block& ftp, const std::string&)
{
    reply(ftp, "257 \"%s\" is current directory", ftp.directory.c_str());
}

void change_directory(ftpsrv_block& ftp, const std::string& path)
{
    const std::optional<file_info> found = pc_file_info(path);
    if (!found || !found->directory)
        return refuse_directory(ftp, path, found ? "Not a directory" : pc_error_text());
    ftp.directory = path;
    show_directory(ftp, path);
}

void send_listing(ftpsrv_block& ftp, const char* command, const std::string& path, File listing, transfer_form form)
{
    if (!listing)
        return refuse_directory(ftp, path, pc_error_text());
    ftpsrv_send_data(ftp, command, path, std::move(listing), form);
}

// Its lines end in CR LF whatever the type, as Unix servers send them, since clients read them as text.
void list_in_full(ftpsrv_block& ftp, const std::string& path)
{
    send_listing(ftp, "LIST", path, ftpsrv_list_to_temp(path), transfer_form::crlf_text);
}

// What stands before each name: the directory part of the argument as the client wrote it, so that each line names
// the file from where the client is, as Unix servers write it. A directory that is named lists what lies in it, and
// "." the names alone.
std::string directory_part(const std::string& argument, const std::string& path)
{
    if (argument.empty() || argument == ".")
        return "";
    const std::optional<file_info> named = pc_file_info(path);
    if (named && named->directory)
        return argument.ends_with('/') ? argument : argument + '/';
    const size_t end = argument.find_last_of("/\\");
    return end == std::string::npos ? "" : argument.substr(0, end + 1);
}

File names_in(const std::string& path, const std::string& prefix)
{
    File bare = path_dir_to_temp(path, listing_form::names);
    if (!bare || prefix.empty())
        return bare;
    File named = File::temporary();
    while (named) {
        const std::optional<std::string> name = bare.read_line();
        if (!name)
            return bare.failed() || !named.flush() || !named.seek(0) ? File() : std::move(named);
        named.write(prefix + *name + '\n');
    }
    return {};
}

void list_names(ftpsrv_block& ftp, const std::string& path)
{
    send_listing(ftp, "NLST", path, names_in(path, directory_part(ftp.argument, path)), ftp_transfer_form(ftp.type));
}

void retrieve(ftpsrv_block& ftp, const std::string& path)
{
    File file = File::open(path, file_mode::read);
    if (!file)
        return reply(ftp, "550 Can't read file \"%s\": %s", path.c_str(), pc_error_text().c_str());
    log_write(ftp.control, "RETR %s", path.c_str());
    std::string warning;
    if (ftp.type == ftp_type::ascii && sock_file_binary(file))
        warning = txt_printf("Warning: type is ASCII and %s appears to be binary", path.c_str());
    ftpsrv_send_data(ftp, "RETR", path, std::move(file), ftp_transfer_form(ftp.type), warning);
}

void store(ftpsrv_block& ftp, const std::string& path)
{
    IncomingFile target(path);
    if (!target)
        return refuse_creation(ftp, path);
    log_write(ftp.control, "STOR %s", path.c_str());
    ftpsrv_recv_data(ftp, path, target);
}

void make_directory(ftpsrv_block& ftp, const std::string& path)
{
    if (!pc_make_directory(path))
        return refuse_creation(ftp, path);
    log_write(ftp.control, "MKD %s", path.c_str());
    reply(ftp, "200 MKD ok");
}

void report_removal(const ftpsrv_block& ftp, const char* command, const std::string& path, bool removed)
{
    if (!removed)
        return reply(ftp, "550 Delete failed: %s", pc_error_text().c_str());
    log_write(ftp.control, "%s %s", command, path.c_str());
    reply(ftp, "250 File deleted");
}

void remove_file(ftpsrv_block& ftp, const std::string& path)
{
    report_removal(ftp, "DELE", path, pc_remove_file(path));
}

void remove_directory(ftpsrv_block& ftp, const std::string& path)
{
    report_removal(ftp, "RMD", path, pc_remove_directory(path));
}

struct ftpsrv_verb {
    std::string_view name;
    void (*serve)(ftpsrv_block& ftp, const std::string& argument);
    // With an operation the argument is a path, which is resolved and checked before the verb sees it.
    std::optional<file_operation> operation = std::nullopt;
    // A first word that begins with '-' holds options for ls, which clients send and Unix servers pass over.
    bool takes_options = false;
};

// A line is matched by its beginning.
constexpr ftpsrv_verb ftpsrv_verbs[] = {
    {"user", take_user},
    {"acct", not_implemented},
    {"pass", ftpsrv_login},
    {"type", set_type},
    {"list", list_in_full, file_operation::read, true},
    {"cwd", change_directory, file_operation::enter},
    {"dele", remove_file, file_operation::remove},
    {"name", not_implemented},
    {"quit", quit},
    {"retr", retrieve, file_operation::read},
    {"stor", store, file_operation::store},
    {"port", set_port},
    {"nlst", list_names, file_operation::read, true},
    {"pwd", show_directory},
    {"xpwd", show_directory},
    {"mkd ", make_directory, file_operation::make_directory},
    {"xmkd", make_directory, file_operation::make_directory},
    {"xrmd", remove_directory, file_operation::remove_directory},
    {"rmd ", remove_directory, file_operation::remove_directory},
    {"stru", set_structure},
    {"mode", set_mode},
    {"noop", keep_up},
    {"pasv", open_passive},
};

void serve_line(ftpsrv_block& ftp, std::string_view line)
{
    const auto verb = std::find_if(std::begin(ftpsrv_verbs), std::end(ftpsrv_verbs),
                                   [line](const ftpsrv_verb& row) { return txt_starts_nocase(line, row.name); });
    if (verb == std::end(ftpsrv_verbs))
        return reply(ftp, UNKNOWN_COMMAND);
    line.remove_prefix(std::min(line.find_first_not_of(' ', verb->name.size()), line.size()));

    if (verb->serve == ftpsrv_login)
        return ftpsrv_login(ftp, std::string(line));  // the one argument that keeps its case
    if (!ftp.login && verb->serve != take_user && verb->serve != quit && verb->serve != keep_up)
        return reply(ftp, "530 Please log in with USER and PASS");
    if (!verb->operation)
        return verb->serve(ftp, txt_lower(line));

    if (verb->takes_options && line.starts_with('-')) {
        line.remove_prefix(std::min(line.find(' '), line.size()));
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    }
    ftp.argument = txt_lower(line);
    const std::string path = path_resolve(ftp.directory, ftp.argument);
    if (!ftpsrv_path_allowed(ftp.login->home, ftp.login->permissions, *verb->operation, path))
        return reply(ftp, PERMISSION_DENIED);
    verb->serve(ftp, path);
}

}  // namespace

void ftpserv(Socket control)
{
    const u32 client = sock_peer_ip(control).address;
    ftpsrv_block ftp{.control = control, .client_address = client, .data_port = {client, FTP_DATA_PORT}};
    sock_mode_set(control, sock_mode::ascii);
    sock_user_timeout_set(control, CONTROL_IDLE_MS);
    log_write(control, "open FTP");
    reply(ftp, "220 %s FTP version %s ready on %s", host_name.c_str(), VERSION_TEXT, pc_time_text().c_str());

    while (!ftp.quitting) {
        const std::optional<sock_line> line = [&] {
            const Alarm idle(CONTROL_IDLE_MS);
            return sock_read_whole_line(control, LONGEST_COMMAND);
        }();
        if (!line) {
            if (!sock_peer_ended(control))
                reply(ftp, "421 Timeout");  // the client is still there, so its time ran out
            break;
        }
        // A client who has reset the connection, or was reset when a reply reached him after he had closed it, has
        // gone, and nothing more of what he sent is done.
        if (sock_connection_broken(control))
            break;
        if (line->cut)
            reply(ftp, UNKNOWN_COMMAND);  // what is left of a path would name another file
        else
            serve_line(ftp, line->text);
    }
    log_write(control, "close FTP");
}

}  // namespace zav
