#include "apps/telnet/session.h"

#include <bitset>

#include "apps/common/client.h"
#include "apps/telnet/protocol.h"
#include "net/transport/sock/text.h"

namespace zav {

namespace {

constexpr size_t TEL_OUT_STACK = 1024;
// The options whose state is kept. Any other is never on, so that a refusal of it needs no answer.
constexpr size_t KEPT_OPTIONS = 6;
constexpr u8 SEVEN_BITS = 0x7F;

struct telnet_block {
    session& sp;
    bool nul_after_cr;
    std::bitset<KEPT_OPTIONS> local{};
    std::bitset<KEPT_OPTIONS> remote{};
};

// While the far end echoes, keys go out one by one and nothing is translated.
void set_remote_echo(session& sp, bool on)
{
    sp.echo = sp.edit = !on;
    const sock_mode mode = on ? sock_mode::binary : sock_mode::ascii;
    sock_mode_set(sp.network, mode);
    sock_mode_set(sp.keyboard, mode);
    sock_mode_set(sp.screen, mode);
}

// Each of these four gives the answer. What only confirms the state of affairs gets none, or the ends would loop.
using answer = std::optional<telnet_command>;

answer telnet_on_will(telnet_block& tn, u8 option)
{
    if (option != TELNET_BINARY && option != TELNET_ECHO && option != TELNET_SUPPRESS_GO_AHEAD)
        return TELNET_DONT;
    if (tn.remote[option])
        return std::nullopt;
    if (option == TELNET_ECHO && telnet_refuse_echo)
        return TELNET_DONT;
    tn.remote[option] = true;
    if (option == TELNET_ECHO)
        set_remote_echo(tn.sp, true);
    return TELNET_DO;
}

answer telnet_on_wont(telnet_block& tn, u8 option)
{
    if (option >= KEPT_OPTIONS || !tn.remote[option])
        return std::nullopt;
    tn.remote[option] = false;
    if (option == TELNET_ECHO)
        set_remote_echo(tn.sp, false);
    return TELNET_DONT;
}

answer telnet_on_do(telnet_block& tn, u8 option)
{
    if (option != TELNET_SUPPRESS_GO_AHEAD)
        return TELNET_WONT;
    if (tn.local[option])
        return std::nullopt;
    tn.local[option] = true;
    return TELNET_WILL;
}

answer telnet_on_dont(telnet_block& tn, u8 option)
{
    if (option >= KEPT_OPTIONS || !tn.local[option])
        return std::nullopt;
    tn.local[option] = false;
    return TELNET_WONT;
}

// What follows an IAC is read as bytes: option 13 is no line end. False when the connection has ended.
bool take_command(telnet_block& tn)
{
    static constexpr answer (*handlers[])(telnet_block&, u8) = {telnet_on_will, telnet_on_wont, telnet_on_do,
                                                                telnet_on_dont};
    const std::optional<u8> command = sock_get_byte(tn.sp.network);
    if (command == TELNET_IAC)
        sock_out_char(static_cast<char>(TELNET_IAC));
    if (!command || !telnet_is_negotiation(*command))
        return command.has_value();

    const std::optional<u8> option = sock_get_byte(tn.sp.network);
    if (!option)
        return false;
    if (const answer reply = handlers[*command - TELNET_WILL](tn, *option))
        telnet_send_option(tn.sp.network, *reply, *option);
    return true;
}

void copy_to_screen(telnet_block& tn)
{
    while (const std::optional<char> c = sock_get_char(tn.sp.network)) {
        if (static_cast<u8>(*c) != TELNET_IAC)
            sock_out_char(tn.remote[TELNET_BINARY] ? *c : static_cast<char>(*c & SEVEN_BITS));
        else if (!take_command(tn))
            return;
    }
}

void tel_out(const telnet_block& tn)
{
    session& sp = tn.sp;
    while (const std::optional<char> c = sock_get_char(sp.keyboard)) {
        sock_put_string(sp.network, telnet_escape(std::string_view(&*c, 1)));
        if (!tn.remote[TELNET_ECHO] && sp.record_file)
            sp.record_file.write(std::string_view(&*c, 1));
        if (*c == '\r' && tn.nul_after_cr)
            sock_put_char(sp.network, '\0');
        if (tn.remote[TELNET_ECHO])
            sock_flush_out(sp.network);
    }
}

}  // namespace

int telnet_session_connect(OwnedSession sp, const sock_addr& peer)
{
    const bool nul_after_cr = telnet_eol_null;
    if (client_connect(*sp, peer)) {
        telnet_session_run(std::move(sp), nul_after_cr);
        return 0;
    }
    const int error = sock_errno;
    const char* reason = sock_reason_text(sp->network);
    sock_out_printf("%s session %u failed: %s errno %d\n", session_type_name(sp->type), sp->number,
                    reason ? reason : "", error);
    return client_leave(std::move(sp), 1);
}

void telnet_session_run(OwnedSession sp, bool nul_after_cr)
{
    telnet_block tn{*sp, nul_after_cr};
    sp->companion.reset(proc_create("tel_out", TEL_OUT_STACK, [&tn] { tel_out(tn); }));
    if (sp->companion)
        copy_to_screen(tn);
    else
        sock_out_printf("No space!!\n");

    sp->companion.reset();
    sock_mode_set(sp->screen, sock_mode::ascii);
    client_report_close(*sp);
    client_leave(std::move(sp), 0);
}

}  // namespace zav
