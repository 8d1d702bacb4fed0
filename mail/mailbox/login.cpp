#include "mail/mailbox/login.h"

#include <algorithm>
#include <functional>

#include "apps/ftp/access.h"
#include "console/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/input.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr u8 KEPT_OF_LAST_BYTE = 0xFC;
constexpr char STAND_IN = '_';
// Callers who sit at "Login:" must not keep every session for themselves.
constexpr i64 LOGIN_MS = 5 * 60'000;

void grant(mbx& m, const user_access& access)
{
    m.permissions = access.permissions;
    m.home = ftpsrv_start_directory(access.home);
}

// For a name that the link vouches for, which may hold any character at all.
void admit_without_password(mbx& m, std::string_view name)
{
    m.gave_password = false;
    m.name = name.empty() ? std::string(1, STAND_IN) : name.substr(0, MBX_NAME_LENGTH);
    std::ranges::replace_if(m.name, std::not_fn(path_char_allowed), STAND_IN);
    grant(m, path_user_access(m.name, std::nullopt).value_or(user_access()));
}

void login_by_callsign(mbx& m, const ax25_addr& station)
{
    m.callsign = station;
    m.callsign.bytes.back() &= KEPT_OF_LAST_BYTE;
    const std::string call = ax25_call_format(m.callsign);
    admit_without_password(m, txt_lower(call.substr(0, call.find('-'))));
}

// The caller's next line, once he has taken what was sent to him. Nothing once he has gone, or once the time of the
// login has run out, in this wait or in an earlier one: what comes after that would wait for him without a limit.
std::optional<std::string> answer(const Socket& s, size_t most, const Alarm& limit)
{
    if (!sock_flush_out(s) || limit.rang())
        return std::nullopt;
    std::optional<std::string> line = mbx_read_line(s, most);
    return limit.rang() ? std::nullopt : line;
}

// In binary mode, since a terminal that sends each key at once may end the line with a bare CR.
std::optional<std::string> ask_password(const Socket& s, const Alarm& limit)
{
    sock_put_string(s, "Password: ");
    mbx_telnet_echo(s, true);
    sock_mode_set(s, sock_mode::binary);
    std::optional<std::string> password = answer(s, MBX_LINE_LENGTH, limit);
    if (!password)
        return std::nullopt;
    mbx_drop_input(s);
    mbx_telnet_echo(s, false);
    sock_mode_set(s, sock_mode::ascii);
    sock_put_char(s, '\n');
    return password;
}

bool check_password(mbx& m, const std::string& password)
{
    const std::optional<user_access> access = path_user_access(m.name, password);
    if (!access)
        return false;
    grant(m, *access);
    m.gave_password = true;
    const std::string shown = access->anonymous ? " Password: " + ftpsrv_loggable_password(m.name, password) : "";
    log_write(m.socket, "MBOX Login: %s%s", m.name.c_str(), shown.c_str());
    return true;
}

bool login_by_password(mbx& m, const Alarm& limit)
{
    sock_out_printf("\nVORN ZAV (%s)\n\n", host_name.c_str());
    for (;;) {
        sock_out_string("Login: ");
        const std::optional<std::string> name = answer(m.socket, MBX_NAME_LENGTH, limit);
        if (!name)
            return false;
        if (name->empty() || path_bad_char(*name))
            continue;
        m.name = *name;
        const std::optional<std::string> password = ask_password(m.socket, limit);
        if (!password)
            return false;
        if (check_password(m, *password))
            return true;
        m.name.clear();
        sock_out_string("Login incorrect\n");
    }
}

// A caller whose time has run out may have left unread what was sent to him, which would otherwise wait for him
// for ever after the session.
void give_up(const Socket& s)
{
    if (sock_qlen(s, sock_direction::output) > 0)
        sock_shutdown(s, sock_how::both);
}

// Only somebody with a callsign may make the station transmit under it.
void require_callsign_for_radio(mbx& m)
{
    const std::optional<ax25_addr> call = ax25_call_parse(m.name);
    if (call && std::ranges::any_of(m.name, txt_is_digit))
        m.callsign = *call;
    else
        m.permissions &= static_cast<u16>(~(PERM_AX25 | PERM_NETROM));
}

}  // namespace

bool mbx_login(mbx& m)
{
    const std::optional<sock_addr> peer = sock_peername(m.socket);
    if (const ax25_endpoint* station = peer ? std::get_if<ax25_endpoint>(&*peer) : nullptr) {
        m.family = sock_family::ax25;
        login_by_callsign(m, station->call);
    } else {
        m.family = peer ? sock_family::internet : sock_family::local;
        const Alarm limit(LOGIN_MS);
        if (!login_by_password(m, limit)) {
            if (limit.rang())
                give_up(m.socket);
            return false;
        }
        require_callsign_for_radio(m);
    }
    return !m.has(PERM_REFUSED);
}

// "*** linked to CALL", with which a trusted node hands its connection on to a user.
int mbxcmd_linked(Args args, mbx& m)
{
    if (!m.has(PERM_SYSOP) || args.size() != 4 || args[1] != "linked")
        return m.flags.bbs && args.size() > 1 ? MBX_PEER_DONE : -1;
    // The marks made so far are the node's, and are written with its name and rights.
    area_close(m);
    admit_without_password(m, args[3]);
    sock_out_printf("Oh, hello %s.\n", m.name.c_str());
    if (m.has(PERM_REFUSED))
        return mbxcmd_bye(args, m);
    area_select(m, m.name);
    return 0;
}

}  // namespace zav
