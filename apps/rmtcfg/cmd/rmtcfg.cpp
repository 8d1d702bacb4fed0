#include "apps/rmtcfg/cmd/commands.h"
#include "apps/rmtcfg/server.h"
#include "console/interpreter.h"
#include "kernel/text.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

constexpr i64 TIME_LIMIT_MS = 1080;  // for the connection, and again for the transfer
constexpr size_t LARGEST_FILE = 1 << 20;
constexpr size_t LONGEST_LINE = 511;
constexpr int DEEPEST_NESTING = 8;

struct fetched_file {
    std::string text;
    bool whole = false;
};

int fail(const std::string& message)
{
    sock_out_string(message + '\n');
    return 1;
}

bool connect_in_time(Socket s, ipsock server)
{
    const Alarm limit(TIME_LIMIT_MS);
    return sock_connect(s, server);
}

// All is fetched before anything is run: a command may take long, or take away the route to the server.
fetched_file fetch(Socket s, const std::string& name)
{
    sock_put_string(s, name + '\n');
    sock_flush_out(s);
    const Alarm limit(TIME_LIMIT_MS);
    fetched_file file;
    while (!file.whole && file.text.size() <= LARGEST_FILE) {
        const std::optional<std::string> piece = sock_recv_data(s, SIZE_MAX);
        if (!piece)
            break;
        file.text += *piece;
        file.whole = piece->empty();
    }
    return file;
}

void run_line(std::string_view line)
{
    if (line.size() > LONGEST_LINE) {
        sock_out_string("Rmtcfg: Line too long, not run.\n");
        return;
    }
    const std::string shown = console_mask_secrets(line) + '\n';
    sock_out_string(shown);
    if (console_run_line(line) != 0)
        sock_out_string("input line: " + shown);
}

void run_file(const fetched_file& file)
{
    ++proc_current->fetch_depth;
    for (std::string_view rest = file.text; !rest.empty();) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos && !file.whole)
            break;
        const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
        run_line(txt_strip_line_end(line));
        rest.remove_prefix(line.size());
    }
    --proc_current->fetch_depth;
}

}  // namespace

int cmd_rmtcfg(Args args)
{
    if (args.size() < 3)
        return fail("Usage: rmtcfg <server> <filename> [optional TCP Port #]");
    if (proc_current->fetch_depth >= DEEPEST_NESTING)
        return fail("Rmtcfg: Files nested too deeply.");
    const std::string& host = args[1];
    const std::string& name = args[2];
    const std::optional<u16> port = args.size() > 3 ? parse_port(args[3], 1, "Invalid PORT number: ") : RMTCFG_PORT;
    if (!port)
        return 1;
    const u32 address = dns_name_to_addr(host);
    if (!address)
        return fail("Rmtcfg: " + host + " is unknown.");
    sock_out_printf("Rmtcfg: File %s    Host %s    TCP port: %d.\n", name.c_str(), host.c_str(), *port);

    OwnedSocket s = sock_create(sock_family::internet, sock_kind::stream);
    if (!s)
        return fail("Rmtcfg: Can't allocate a Socket!");
    sock_mode_set(s, sock_mode::ascii);
    if (!connect_in_time(s, {address, *port}))
        return fail("Rmtcfg: Unsuccessful connect attempt.");
    const fetched_file file = fetch(s, name);
    s.reset();
    run_file(file);
    return file.whole ? 0 : fail("Rmtcfg: Transfer incomplete.");
}

int start_rmtcfg(Args args)
{
    return server_start(rmtcfg_server, args);
}

int stop_rmtcfg(Args)
{
    return server_stop(rmtcfg_server);
}

}  // namespace zav
