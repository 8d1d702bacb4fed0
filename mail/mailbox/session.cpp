/*
 * Runs a caller's connection from its first byte to its close. mbx_incom ties the socket to the
 * running process, and serve then takes a record, logs the caller in, greets him, opens the area
 * under his name and loops over his commands. The replies go to the process's standard output, so
 * mbx_attach has to come before anything is written. mbx_dispatch turns each line into a handler
 * call, whose result decides whether the loop goes on. The records live in one list shared by all
 * sessions and sorted by slot.
 */
#include "mail/mailbox/session.h"

#include <algorithm>

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/forward.h"
#include "mail/mailbox/input.h"
#include "mail/mailbox/login.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {

List<mbx> mbx_sessions;

namespace {

constexpr i64 LAST_WORDS_MS = 120'000;

// Whatever a sysop has started has inherited the connection, and would keep it open.
void hang_up(sock* connection)
{
    const Socket s = connection;
    const auto unless_it = [&s](sock* other) { return other == s ? nullptr : other; };
    // Each process that has this socket as input or output gets null in its place, before the
    // socket is closed.
    for (const Handle<proc>& p : proc_all())
        sock_stdio_set(*p, unless_it(p->input), unless_it(p->output));
    sock_close(s);
}

// Closing a radio link throws away what the caller has not yet acknowledged.
void send_last_words(const Socket& s)
{
    // One alarm covers both the flush and the wait for acknowledgements.
    const Alarm limit(LAST_WORDS_MS);
    if (!sock_flush_out(s) || sock_type_of(*s) != sock_type::ax25_link)
        return;
    while (sock_qlen(s, sock_direction::output) > 0 && proc_wait(s) == 0) {
    }
}

void greet(mbx& m)
{
    sock_out_string(MBX_SYSTEM_ID);
    // Sets all the flags afresh. A BBS is never marked expert, whatever the default says.
    m.flags = {.bbs = m.has(PERM_BBS), .expert = !m.has(PERM_BBS) && mbx_settings.expert};
    if (m.flags.bbs)
        return;
    if (m.family == sock_family::internet) {
        sock_out_printf("Welcome %s,\nto the %s TCP/IP Mailbox (%s)\n%s%s\n", m.name.c_str(), host_name.c_str(),
                        VERSION_TEXT, third_party_flag ? "" : MBX_NO_THIRD_PARTY, mbx_settings.motd.c_str());
    } else {
        sock_out_printf("(%s)\n\n%s\n", VERSION_TEXT, mbx_settings.motd.c_str());
    }
}

void mbx_show_prompt(const mbx& m)
{
    // A BBS always gets the bare ">". An expert gets the node prompt instead of it if nrid is set,
    // and other users get the menu line, after the node prompt if there is one.
    const bool names_node = mbx_settings.nrid && !m.flags.bbs;
    if (names_node)
        sock_out_string(mbx_node_prompt);
    if (!m.flags.bbs && !m.flags.expert)
        sock_out_printf("Current msg# %zu :\n ?,A,B,C,D,E,F,H,I,J,K,L,M,N,O,P,R,S,T,U,V,W,X,Z >\n", m.area.current);
    else if (!names_node)
        sock_out_string(">\n");
}

void take_commands(mbx& m)
{
    for (;;) {
        // Set anew each time, since the send command leaves the state at subject or text.
        m.state = mbx_state::command;
        mbx_show_prompt(m);
        const std::optional<std::string> line = mbx_read_line(m.socket);
        // A caller who has reset the connection has gone, and nothing more of what he sent is done.
        const int result = line && !sock_connection_broken(m.socket) ? mbx_dispatch(m, *line) : MBX_HANG_UP;
        if (result == MBX_HANG_UP)
            return;
        if (result == MBX_BAD_SYNTAX)
            sock_out_string("Bad syntax.\n");
        if (!m.flags.bbs && area_new_mail(m))
            sock_out_string("You have new mail.\n");
        area_rescan(m);
    }
}

void serve(const Socket& s, mbx_kind kind)
{
    // The record is freed on every return from here, so its slot is open again while mbx_incom
    // still waits for the last output.
    const OwnedMbx m = mbx_alloc();
    if (!m) {
        sock_out_string("Too many sessions\n");
        return;
    }
    m->socket = s;
    m->kind = kind;
    if (!mbx_login(*m))
        return;
    m->state = mbx_state::command;
    greet(*m);
    mbxcmd_area(std::array<std::string, 2>{"area", m->name}, *m);
    take_commands(*m);
    if (m->flags.bbs)
        fwd_log_time_out(*m);
    area_close(*m);
}

// "sp" is the command "s" with the letter 'P', and "[zav-" is "[" with 'Z'.
char take_letter(std::string& line)
{
    if (line.size() < 2 || std::string_view("slrd[").find(line[0]) == std::string_view::npos)
        return ' ';
    // The third character has to be blank, so "send" stays whole, while "sp bob" gives 'P' and
    // leaves "s  bob". A line that starts with "[" is spared this test.
    if (line[0] != '[' && line.size() > 2 && !txt_is_blank(line[2]))
        return ' ';
    const char letter = std::exchange(line[1], ' ');
    return mail_text_is_plain({&letter, 1}) ? txt_upper(letter) : ' ';
}

}  // namespace

OwnedMbx mbx_alloc()
{
    // Allocated before the list is walked, so that a wait here cannot make the chosen slot out of
    // date.
    HeapPtr<mbx> m = mem_new_wait<mbx>();
    mbx* next = mbx_sessions.front();
    // Finds the lowest free slot. With 0, 1 and 3 in use it stops at 2, and the record goes in
    // before 3, which keeps the list sorted. With all ten in use it reaches 10 and the result is
    // null.
    for (; next && next->slot == m->slot; next = mbx_sessions.after(*next))
        ++m->slot;
    return m->slot < MBX_SLOTS ? OwnedMbx(&mbx_sessions.insert(next, std::move(m))) : OwnedMbx();
}

void mbx_free(mbx* m)
{
    // Held over both steps, so that no other process runs between the closing of the area and the
    // removal of the record.
    const NoSwitch no_switch;
    area_close(*m);
    mbx_sessions.erase(*m);
}

void mbx_attach(Socket s)
{
    sock_mode_set(s, sock_mode::ascii);
    sock_owner_of(s, proc_current);
    sock_stdio_set(*proc_current, s, s);
    sock_flushchar_set(s, std::nullopt);
}

void mbx_incom(Socket s, mbx_kind kind)
{
    // Declared first and so destroyed last: the connection closes only after send_last_words.
    const Owned<sock, hang_up> connection(s);
    mbx_attach(s);
    // A telnet client, like the relay of a serial line, takes a lone byte 255 for a command; over AX.25 it is text.
    sock_telnet_text_set(s, kind != mbx_kind::ax25);
    log_write(s, "open MBOX");
    serve(s, kind);
    send_last_words(s);
}

int mbx_dispatch(mbx& m, std::string_view line)
{
    std::string command = txt_lower(line);
    // A line of blanks only is erased whole, since the search then gives npos.
    command.erase(0, command.find_first_not_of(" \t"));
    m.letter = take_letter(command);
    // "12" runs as "read 12". The test for an empty command is needed because all_of is true of no
    // characters.
    if (!command.empty() && std::ranges::all_of(command, txt_is_digit))
        return mbxcmd_read(std::array<std::string, 2>{"read", command}, m);
    return parse_run_line<mbx&>(mbx_commands, "Huh?", command, m);
}

bool mbx_permitted(bool allowed)
{
    if (!allowed)
        sock_out_string("Permission denied.\n");
    return allowed;
}

bool mbx_passes_secure(const mbx& m)
{
    // Only radio callers are exempt, so a secure mailbox refuses local callers as well as those
    // from the internet.
    if (!mbx_settings.secure || m.family == sock_family::ax25)
        return true;
    sock_out_string("Not allowed.\n");
    return false;
}

}  // namespace zav
