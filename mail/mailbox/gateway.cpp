#include "mail/mailbox/gateway.h"

#include "apps/telnet/protocol.h"
#include "kernel/text.h"
#include "mail/mailbox/input.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr size_t SUPERVISOR_STACK = 256;
constexpr size_t RECEIVER_STACK = 1024;
constexpr i64 FLUSH_INTERVAL_MS = 2000;
constexpr long FRAMES_BACKED_UP = 8;
constexpr int ATTEMPT_ABANDONED = 13;

// The first letters of a socket's reason for closing.
constexpr char REASON_RESET = 'R';
constexpr char REASON_TIMEOUT = 'T';

char reason_letter(const sock* s)
{
    const char* reason = sock_reason_text(s);
    return reason ? *reason : '\0';
}

// An alert that came too late to end a wait would end the next one, which is for the caller's next command.
void dismiss(OwnedProc& companion)
{
    companion.reset();
    proc_wait(nullptr);
}

// Nothing when the caller has typed the escape character or gone, or after an alert.
std::optional<char> next_key(const mbx& m)
{
    const std::optional<char> key = sock_get_char(m.socket);
    if (key != m.escape)
        return key;
    mbx_drop_input(m.socket);
    return std::nullopt;
}

void mbx_gw_supervisor(const mbx& m, proc* session)
{
    while (next_key(m)) {
    }
    proc_alert(session, ATTEMPT_ABANDONED);
}

bool connect_unless_escaped(const mbx& m, const Socket& remote, const sock_addr& target)
{
    OwnedProc supervisor(proc_create("gw supervisor", SUPERVISOR_STACK,
                                     [&m, session = proc_current] { mbx_gw_supervisor(m, session); }));
    const bool connected = sock_connect(remote, target);
    dismiss(supervisor);
    return connected;
}

void report_failure(const sock* remote, const std::string& name)
{
    const char reason = reason_letter(remote);
    if (reason == '\0')
        return;
    const char* what = reason == REASON_RESET     ? "busy from"
                       : reason == REASON_TIMEOUT ? "timeout with"
                                                  : "failure with";
    sock_out_printf("*** %s %s\n\n", what, name.c_str());
}

// Every option is refused. True if the command stands for a byte of data.
bool answer_telnet_command(const Socket& remote)
{
    const u8 command = sock_get_byte(remote).value_or(0);
    if (!telnet_is_negotiation(command))
        return command == TELNET_IAC;
    const std::optional<u8> option = sock_get_byte(remote);
    if (option && (command == TELNET_WILL || command == TELNET_DO))
        telnet_send_option(remote, command == TELNET_WILL ? TELNET_DONT : TELNET_WONT, *option);
    return false;
}

void mbx_gw_in(const Socket& remote)
{
    while (const std::optional<char> c = sock_get_char(remote)) {
        const bool data = static_cast<u8>(*c) != TELNET_IAC || answer_telnet_command(remote);
        if (data && !sock_out_char(*c))
            return;
    }
    const std::string node = txt_upper(mbx_node_prompt.substr(0, mbx_node_prompt.find('}')));
    if (const char reason = reason_letter(remote); reason == REASON_RESET)
        sock_out_string("*** DM received");
    else if (reason == REASON_TIMEOUT)
        sock_out_printf("\n*** %s: Link failure", node.c_str());
    sock_out_printf("\n*** reconnected to %s\n\n", node.c_str());
}

// This runs in the timer process, so a socket that is backed up is left for another time.
void mbx_gw_flush(const Socket& s)
{
    const NoSwitch no_switch;
    const bool counts_frames = s && sock_type_of(*s) == sock_type::ax25_link;
    if (sock_qlen(s, sock_direction::output) < (counts_frames ? FRAMES_BACKED_UP : SOCK_LOCAL_LIMIT))
        sock_flush_out(s);
}

void relay(const mbx& m, const Socket& remote)
{
    bool ended = false;
    const auto end_relay = [&ended, session = proc_current] {
        ended = true;
        proc_alert(session, SOCK_NOT_CONNECTED);
    };

    timer flusher;
    flusher.func = [&] {
        mbx_gw_flush(m.socket);
        mbx_gw_flush(remote);
        timer_start(flusher);
        // While the remote end neither reads nor writes, nobody else would see that the caller has gone.
        if (!ended && sock_qlen(m.socket, sock_direction::output) < 0)
            end_relay();
    };
    timer_start(flusher, FLUSH_INTERVAL_MS);

    OwnedProc receiver(proc_create("gw in", RECEIVER_STACK, [&] {
        mbx_gw_in(remote);
        end_relay();
    }));
    // When a write fails the receiver still has the remote end's last words to pass on, and then ends this.
    while (receiver && !ended) {
        const std::optional<char> key = next_key(m);
        if (!key)
            break;
        sock_put_char(remote, *key);
    }
    dismiss(receiver);
}

}  // namespace

void mbx_gateway(const mbx& m, OwnedSocket remote, const sock_addr& target, std::string_view first_words)
{
    sock_mode_set(remote, sock_mode::ascii);
    sock_out_string("Trying ...  " + mbx_escape_text(m));
    sock_flush_out(m.socket);

    const std::string address = sock_addr_text(target);
    const std::string name = address.substr(0, address.find(' '));
    if (!connect_unless_escaped(m, remote, target)) {
        report_failure(remote, name);
        sock_shutdown(remote, sock_how::both);
        return;
    }
    sock_out_printf("*** connected to %s.\n", name.c_str());
    sock_put_string(remote, first_words);
    relay(m, remote);
    remote.reset();

    if (m.family == sock_family::internet) {
        mbx_telnet_echo(m.socket, false);
        sock_out_char('\n');
    }
}

}  // namespace zav
