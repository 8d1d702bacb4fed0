/*
 * Keeps the sessions in a fixed table and moves the one console screen between them.
 * session_create makes a keyboard and a screen socket, fills a free slot and gives the pair to the
 * running process as input and output; session_release undoes this and empties the slot.
 * session_console must be set before a session is released or session_is_operator is called, as
 * both look into it.
 */
#include "console/session.h"

#include <algorithm>
#include <array>

#include "console/display.h"
#include "console/keyboard.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {

session* session_console = nullptr;
session* session_current = nullptr;
Handle<session> session_last;

namespace {

// A session's number is its index here. Slots never move, so a session pointer holds until
// session_release empties the slot.
std::array<std::optional<session>, SESSION_COUNT> session_table;

OwnedSocket console_socket(sock_mode mode)
{
    OwnedSocket s = sock_create(sock_family::local, sock_kind::stream);
    sock_eol_set(s, "\r\n");
    sock_mode_set(s, mode);
    return s;
}

std::string take_unread_keys(session& sp)
{
    std::string keys;
    for (Packet data; sock_recv_buf(sp.keyboard, data) > 0;)
        keys += buf_to_bytes(data);
    return keys + sp.line;
}

bool ends_line(char key)
{
    return key == '\n' || key == '\r';
}

}  // namespace

OwnedSession session_create(std::string name, session_type type, bool split, bool make_current)
{
    OwnedSocket keyboard = console_socket(sock_mode::binary);
    OwnedSocket screen = console_socket(sock_mode::ascii);
    const auto slot = std::ranges::find_if(session_table, [](const std::optional<session>& sp) { return !sp; });
    if (!keyboard || !screen || slot == session_table.end())
        return {};

    session& sp = slot->emplace();
    sp.number = static_cast<unsigned>(slot - session_table.begin());
    sp.type = type;
    sp.name = std::move(name);
    sp.owner = proc_current;
    sp.split = split;
    sp.rows_left = session_page_rows();
    sp.keyboard = std::move(keyboard);
    sp.screen = std::move(screen);
    sock_stdio_set(*proc_current, sp.keyboard, sp.screen);
    if (make_current)
        session_switch_to(&sp);
    return OwnedSession(&sp);
}

void session_release(session* sp)
{
    if (!sp || sp == session_console)
        return;
    const NoSwitch no_switch;
    // The helper processes end first, before the sockets and files that go with the slot.
    sp->companion.reset();
    sp->uploader.reset();
    if (sp == session_current) {
        display_rest(*sp);
        // A pipe could not wait for the session to end before it went on.
        if (!pc_console_interactive())
            keyboard_put_back(take_unread_keys(*sp));
        session_current = session_console;
        pc_screen_swap(nullptr, *session_console);
    }
    // The owner may go on running, and must not be left with sockets that close with the slot
    // below.
    if (sp->owner)
        sock_stdio_set(*sp->owner, nullptr, nullptr);
    session_table[sp->number].reset();
}

void session_switch_to(session* sp)
{
    if (!sp)
        return;
    // std::exchange runs first, so session_current is already the new session when pc_screen_swap
    // gets the old one.
    pc_screen_swap(std::exchange(session_current, sp), *sp);
    proc_signal(sp);
}

session* session_by_number(std::string_view text)
{
    // A negative number turns into a very large unsigned one, so the one comparison refuses it
    // too.
    const auto number = static_cast<u32>(txt_decimal(text));
    return number < SESSION_COUNT && session_table[number] ? &*session_table[number] : nullptr;
}

Survivors<session> session_all()
{
    Survivors<session> all;
    for (std::optional<session>& sp : session_table) {
        if (sp)
            all.add(*sp);
    }
    return all;
}

const char* session_type_name(session_type type)
{
    // Indexed by the value of session_type, so command, which is 7, finds "Command". The enum has
    // no 0 and no 6; their entries keep the later names in place.
    static constexpr std::array names{"",        "Telnet",  "FTP",  "AX25",     "Finger", "Ping",
                                      "NET/ROM", "Command", "More", "Hopcheck", "Tip"};
    return names[static_cast<size_t>(type)];
}

bool session_is_operator()
{
    return proc_current->input.get() == session_console->keyboard.get();
}

int session_page_rows()
{
    // One row is kept for "--More--": 25 rows give 24, 10 give 9, and a single row still gives 1.
    return std::clamp(pc_console_rows() - 1, 1, SESSION_PAGE_ROWS);
}

// A full screen is left alone: the timer process, which calls this, would have to drop the text.
void sock_flush_console()
{
    if (sock_qlen(session_current->screen, sock_direction::input) < SOCK_LOCAL_LIMIT)
        sock_flush_out(session_current->screen);
}

std::optional<char> sock_enter_prompt(std::string_view prompt, bool discard)
{
    const Socket input = proc_current->input;
    const Socket output = proc_current->output;
    if (discard && pc_console_interactive() && sock_qlen(input, sock_direction::input) > 0) {
        Packet typed_ahead;
        sock_recv_buf(input, typed_ahead);
    }
    sock_put_string(output, prompt);
    sock_flush_out(output);
    const std::optional<char> key = sock_get_char(input);
    // From the line editor the key comes with the rest of its line, and a pipe types whole lines: the answer is all
    // of it, and none of it is left for a command.
    const bool whole_line =
        !pc_console_interactive() || (session_current->edit && session_current->keyboard.get() == input);
    // Of "yes" and a newline, 'y' is the answer and the rest is read away. A newline as the first
    // key leaves nothing more to read.
    for (std::optional<char> c = key; whole_line && c && !ends_line(*c);)
        c = sock_get_char(input);

    const std::string back(prompt.size(), '\b');
    sock_put_string(output, back + std::string(prompt.size(), ' ') + back);
    sock_flush_out(output);
    return key;
}

}  // namespace zav
