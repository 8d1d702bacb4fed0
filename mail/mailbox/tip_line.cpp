#include "mail/mailbox/tip_line.h"

#include "apps/common/listener.h"
#include "apps/telnet/protocol.h"
#include "mail/mailbox/session.h"
#include "mail/mailbox/settings.h"
#include "net/if/asy/borrow.h"

namespace zav {
namespace {

constexpr size_t HELPER_STACK = 256;
constexpr size_t LINE_LENGTH = 127;
constexpr i64 BLIND_HANG_UP_MS = 1000;
constexpr u8 SEVEN_BITS = 0x7F;
constexpr char KEY_DELETE = '\x7f';
constexpr char KEY_REPRINT = '\x12';  // CTRL-R

// One call. Whoever closes the socket ends it.
struct tipcb {
    const BorrowedLine& line;
    OwnedSocket socket;
    bool echo = true;  // off while the session says that it echoes: each key then goes to it at once
    timer idle;
};

void edit_line(const BorrowedLine& line, std::string& typed, char key)
{
    if (key == '\b' || key == KEY_DELETE) {
        if (typed.empty())
            return;
        typed.pop_back();
        line.send("\b \b");
    } else if (key == KEY_REPRINT) {
        line.send("^R\r\n" + typed);
    } else if (key == '\r' || key == '\n') {
        typed += '\n';
        line.send("\r\n");
    } else {
        typed += key;
        line.send({&key, 1});
    }
}

void mbx_tip_in(tipcb& call)
{
    std::string typed;
    while (const std::optional<u8> byte = call.line.get()) {
        call.line.interface()->last_received = pc_clock_secs();
        const auto key = static_cast<char>(*byte & SEVEN_BITS);
        if (key == '\0')
            continue;
        if (call.echo)
            edit_line(call.line, typed, key);
        else
            typed += key;
        if (!typed.empty() && (!call.echo || typed.ends_with('\n') || typed.size() == LINE_LENGTH))
            sock_send_data(call.socket, as_bytes(std::exchange(typed, {})));
    }
    call.socket.reset();
}

void mbx_tip_idle(tipcb& call)
{
    const iface* ifp = call.line.interface();
    const i64 left = ifp ? mbx_settings.tiptimeout - (pc_clock_secs() - ifp->last_received) : 0;
    if (left > 0)
        return timer_start(call.idle, left * 1000);
    call.line.send("You have been idle too long. Please hang up.\r\n");
    call.socket.reset();
}

// Otherwise the next caller would find the session of one who has hung up.
void watch_carrier(tipcb& call)
{
    call.line.carrier_wait(false);
    if (!call.line.blind())
        call.socket.reset();
}

// What follows a byte 255 from the session: a second one, which stands for the byte itself, a negotiation to answer,
// or another command, which the line does not get. False when the line has failed.
bool take_command(tipcb& call)
{
    const u8 command = sock_get_byte(call.socket).value_or(0);
    if (command == TELNET_IAC)
        return call.line.send("\xff");
    if (!telnet_is_negotiation(command))
        return true;
    const u8 option = sock_get_byte(call.socket).value_or(0);
    if (command == TELNET_DO || command == TELNET_DONT) {
        telnet_send_option(call.socket, TELNET_WONT, option);
        return true;
    }
    if (option == TELNET_ECHO)
        call.echo = command == TELNET_WONT;
    telnet_send_option(call.socket, command == TELNET_WILL && option == TELNET_ECHO ? TELNET_DO : TELNET_DONT, option);
    return true;
}

void relay_output(tipcb& call)
{
    while (const std::optional<u8> byte = sock_get_byte(call.socket)) {
        const auto c = static_cast<char>(*byte);
        if (*byte == TELNET_IAC ? !take_command(call) : !call.line.send(c == '\n' ? "\r\n" : std::string_view(&c, 1)))
            return;
    }
}

void await_end(const Handle<Record>& record)
{
    while (record)
        proc_wait(record);
}

void converse(tipcb& call, OwnedSocket theirs)
{
    const Socket session = theirs;
    sock_eol_set(session, "\n");
    const OwnedProc receiver(proc_create("Mbox tip in", HELPER_STACK, [&call] { mbx_tip_in(call); }));
    if (!receiver || !server_hand_over(session, "mbx_incom", MBX_STACK, [](Socket s) { mbx_incom(s, mbx_kind::tip); }))
        return;
    theirs.release();
    call.idle.func = [&call] { mbx_tip_idle(call); };
    timer_start(call.idle, i64{mbx_settings.tiptimeout} * 1000);
    relay_output(call);
    timer_stop(call.idle);
    call.socket.reset();
    await_end(session.get());
}

// From carrier to loss of carrier. False if there is no socket for it.
bool answer_call(const BorrowedLine& line)
{
    auto pair = sock_pair_create(sock_kind::stream);
    if (!pair) {
        sock_out_printf("Could not create socket pair, errno %d\n", sock_errno);
        return false;
    }
    tipcb call{line, std::move(pair->first)};
    line.control(if_param::up);
    const OwnedProc watcher(proc_create("Mbox tip carrier", HELPER_STACK, [&call] { watch_carrier(call); }));
    if (watcher)
        converse(call, std::move(pair->second));

    line.drain();
    line.control(if_param::down);
    await_end(watcher.get());
    // With no carrier to wait for, the modem must be given time to see that DTR has dropped.
    if (!watcher || line.blind())
        proc_pause(BLIND_HANG_UP_MS);
    return true;
}

}  // namespace

void mbx_tip_serve(iface& ifp)
{
    const BorrowedLine line(ifp);
    while (line.carrier_wait(true) && answer_call(line)) {
    }
}

}  // namespace zav
