#include "mail/mailbox/forward.h"

#include "apps/common/client.h"
#include "apps/telnet/protocol.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/forward_file.h"
#include "mail/mailbox/forward_message.h"
#include "mail/mailbox/input.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr const char* NEXT_PLEASE = "F>\n";

// ---- The exchange ----

// Sends what is waiting and reads a line. One that the end of the connection cuts short says nothing.
std::optional<std::string> hear(const mbx& m, size_t most = MAIL_PIECE)
{
    sock_flush_out(m.socket);
    std::optional<sock_line> line = sock_read_whole_line(m.socket, most);
    return line ? std::optional(std::move(line->text)) : std::nullopt;
}

bool is_prompt(std::string_view line)
{
    return line.ends_with('>');
}

bool await_prompt(const mbx& m)
{
    std::optional<std::string> line = hear(m);
    while (line && !is_prompt(*line))
        line = hear(m);
    return line.has_value();
}

void mark_done(mbx& m, const fwd_message& message)
{
    area_index& marks = m.area.message(message.number);
    (message.is_public ? marks.forwarded : marks.deleted) = true;
    m.area.changed = true;
}

// This and the next two give false when the exchange has broken down.
bool fwd_offer(mbx& m, const fwd_message& message, std::string_view destination)
{
    const std::string command = fwd_make_cmd(m, message, destination);
    fwd_send_line(m.socket, command);
    const std::optional<std::string> answer = hear(m);
    if (!answer)
        return false;
    if (txt_starts_nocase(*answer, "o") || !m.flags.bbs) {
        if (!fwd_send_msg(m, message) || !await_prompt(m))
            return false;
        log_write(m.socket, "MBOX bbs mail sent: %s ", command.c_str());
        mark_done(m, message);
        return true;
    }
    if (txt_starts_nocase(*answer, "n")) {
        log_write(m.socket, "MBOX bbs mail refused: %s     %s", command.c_str(), answer->c_str());
        if (message.is_public)
            mark_done(m, message);
    }
    return await_prompt(m);
}

bool offer_area(mbx& m, const fwd_area& area)
{
    area_select(m, area.name);
    const bool is_public = area_is_public(m.area.name);
    for (size_t number = 1; number <= m.area.count(); ++number) {
        const std::optional<fwd_message> message = fwd_examine(m, number, is_public, area.destination);
        if (message && !fwd_offer(m, *message, area.destination))
            return false;
    }
    return true;
}

// It leaves the session where it was, so that the peer cannot go on to read the areas that it was served from.
bool offer_all(mbx& m)
{
    log_write(m.socket, "MBOX forwarding mail to: %s ", m.name.c_str());
    const std::optional<fwd_entry> entry = fwd_find_entry(m.name);
    if (!entry)
        return true;
    const std::string previous = m.area.name;
    bool sound = true;
    for (const fwd_area& area : entry->areas)
        sound = sound && offer_area(m, area);
    area_close(m);
    m.area.name.clear();
    if (!previous.empty())
        area_select(m, previous);
    return sound;
}

// Each "F>" asks for a message, and acknowledges the one before it.
void take_mail(mbx& m)
{
    while (sock_put_string(m.socket, NEXT_PLEASE)) {
        const std::optional<std::string> line = hear(m, MBX_LINE_LENGTH);
        const int result = line ? mbx_dispatch(m, *line) : MBX_HANG_UP;
        if (result == MBX_PEER_DONE || result == MBX_HANG_UP)
            return;
        m.state = mbx_state::forwarding;
    }
}

// ---- The call ----

int fwd_connect(mbx& m, sock_family family, const sock_addr& peer)
{
    OwnedSocket s = sock_create(family, sock_kind::stream);
    if (!s)
        return -1;
    m.family = family;
    m.socket = s;
    sock_telnet_text_set(s, family == sock_family::internet);
    sock_quiet_limit_set(s, FWD_QUIET_MS);
    if (!sock_connect(s, peer)) {
        const char* reason = sock_reason_text(s);
        log_write(s, "MBOX forward failed: %s errno %d", reason ? reason : "", sock_errno);
        return -1;
    }
    return sock_number(s.release());
}

int connect_tcp(Args args, mbx& m)
{
    const std::optional<u16> port = client_port(args, TELNET_PORT);
    const u32 address = port ? dns_name_to_addr(args[1]) : 0;
    return address ? fwd_connect(m, sock_family::internet, ipsock{address, *port}) : -1;
}

int connect_ax25(Args args, mbx& m)
{
    const std::optional<ax25_addr> call = ax25_call_parse(args[2]);
    m.kind = mbx_kind::ax25;
    return call ? fwd_connect(m, sock_family::ax25, ax25_endpoint{*call, args[1]}) : -1;
}

constexpr cmd_entry<mbx&> CONNECT_KINDS[] = {
    {"tcp", connect_tcp, 0, 2},
    {"telnet", connect_tcp, 0, 2},
    {"ax25", connect_ax25, 0, 3},
    {"connect", connect_ax25, 0, 3},
};

// Runs the script, and exchanges system identifiers if the peer has one. True when it is ready for a command.
bool log_in(mbx& m)
{
    const std::optional<fwd_entry> entry = fwd_find_entry(m.name);
    if (!entry)
        return false;
    for (const std::string& line : entry->script)
        sock_put_string(m.socket, line + '\n');

    std::optional<std::string> line;
    while ((line = hear(m)) && !is_prompt(*line)) {
        if (line->starts_with('['))
            mbx_dispatch(m, *line);
    }
    if (!line)
        return false;
    mbx_drop_input(m.socket);
    return !m.flags.bbs || (sock_put_string(m.socket, MBX_SYSTEM_ID) && await_prompt(m));
}

void fwd_session(mbx& m, std::string_view connect_line)
{
    parse_run_line<mbx&>(CONNECT_KINDS, nullptr, connect_line, m);
    const OwnedSocket connection(m.socket);
    if (!connection)
        return;
    m.state = mbx_state::forwarding;
    mbx_attach(connection);
    if (log_in(m) && offer_all(m) && m.flags.bbs)
        take_mail(m);
    fwd_log_time_out(m);
    area_close(m);
}

// ---- The pass ----

OwnedMbx alloc_for(const std::string& name)
{
    OwnedMbx m = mbx_alloc();
    if (m) {
        m->name = name;
        m->state = mbx_state::forward_setup;
    }
    return m;
}

// The session is made here, so that the next pass sees it even if its process has not run yet.
void start_session(const fwd_entry& entry)
{
    OwnedMbx session = alloc_for(entry.name);
    if (!session)
        return;
    auto body = [m = std::move(session), line = entry.connect] { fwd_session(*m, line); };
    // It must not keep the connection of whoever asked for the pass open.
    if (proc* caller = proc_create("Mbox forwarding", MBX_STACK, std::move(body)))
        sock_stdio_set(*caller, nullptr, nullptr);
}

bool fwd_busy(const mbx& m)
{
    return mbx_sessions.find_if([&](const mbx& other) { return &other != &m && txt_equal_nocase(other.name, m.name); });
}

bool has_mail(mbx& m, const fwd_entry& entry)
{
    for (const fwd_area& area : entry.areas) {
        area_select(m, area.name);
        const bool is_public = area_is_public(m.area.name);
        for (size_t number = 1; number <= m.area.count(); ++number) {
            if (fwd_examine(m, number, is_public))
                return true;
        }
    }
    return false;
}

// The timer process must not wait for a lock, so the pass gets a process. One that is held up is not joined by more.
void pass_is_due()
{
    static Handle<proc> pass;
    timer_start(fwd_timer);
    if (!pass)
        pass = proc_create("Mbox pass", MBX_STACK, fwd_pass);
}

}  // namespace

timer fwd_timer(pass_is_due);

void fwd_pass()
{
    timer_start(fwd_timer);
    const OwnedMbx m = alloc_for("");
    if (!m)
        return;
    m->socket = proc_current->output;
    m->family = sock_family::local;
    for (const fwd_entry& entry : fwd_read_entries()) {
        m->name = entry.name;
        // The BBS may have called while its areas were being read.
        if (entry.open && !fwd_busy(*m) && has_mail(*m, entry) && !fwd_busy(*m))
            start_session(entry);
    }
}

// A BBS that another session serves is busy, as it is for the pass: it would be offered the same mail twice.
int mbxcmd_fwd_reverse(Args args, mbx& m)
{
    const bool called_by_us = m.state == mbx_state::forwarding;
    if (!called_by_us)
        m.state = mbx_state::reverse_forwarding;
    if (!fwd_busy(m) && !offer_all(m))
        return MBX_HANG_UP;
    if (called_by_us)
        return 0;
    sock_out_string("*** Done\n");
    return m.flags.rli ? mbxcmd_bye(args, m) : 0;
}

void fwd_log_time_out(const mbx& m)
{
    if (sock_timed_out(m.socket))
        log_write(m.socket, "MBOX forwarding with %s timed out", m.name.c_str());
}

}  // namespace zav
