#include "console/keyboard.h"

#include <deque>
#include <map>

#include "console/editor.h"
#include "console/session.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {

char console_escape = ']' & 0x1F;

namespace {

constexpr u8 SCAN_NUL = 3;
constexpr u8 SCAN_F10 = 68;
// Enough for a command to run and for its output to be shown, unless it waits for something.
constexpr int TURNS_AFTER_A_LINE = 64;

std::map<u8, std::optional<std::string>> built_in_keys()
{
    std::map<u8, std::optional<std::string>> keys{
        {59, "\033OP"}, {60, "\033OQ"}, {61, "\033OR"}, {62, "\033OS"},  // F1 to F4
        {72, "\033[A"}, {80, "\033[B"}, {77, "\033[C"}, {75, "\033[D"},  // up, down, right, left
        {71, "\b"},     {79, "\005"},   {73, "\025"},   {81, "\n"},      // home, end, page up, page down
        {82, "\001"},   {83, "\177"},                                    // insert, delete
    };
    // Shift-Tab, F5 to F10, and the keys with Shift, Ctrl and Alt have no value at first.
    for (const auto& [first, last] : {std::pair{15, 15}, {63, 68}, {84, 114}, {117, 119}, {132, 132}}) {
        for (int code = first; code <= last; ++code)
            keys[static_cast<u8>(code)];
    }
    return keys;
}

std::map<u8, std::optional<std::string>> fkey_table = built_in_keys();

// These come before the keys that wait with the host. Its address is the event of both.
std::deque<u8> pc_kbd_ring;

u8 pc_kbd_read()
{
    while (pc_kbd_ring.empty()) {
        if (const std::optional<u8> key = pc_con_key())
            return *key;
        proc_wait(&pc_kbd_ring);
    }
    const u8 key = pc_kbd_ring.front();
    pc_kbd_ring.pop_front();
    return key;
}

struct keystroke {
    std::string text;
    bool to_console = false;
};

keystroke pc_key_get()
{
    if (const u8 key = pc_kbd_read(); key != 0)
        return {std::string(1, static_cast<char>(key))};
    const u8 scan_code = pc_kbd_read();
    if (scan_code == SCAN_NUL)
        return {std::string(1, '\0')};
    const std::optional<std::string>* value = fkey_value(scan_code);
    if (value && *value)
        return {**value};
    return {"", scan_code == SCAN_F10};
}

// Any key starts a new page. True if it was the one that "--More--" was waiting for.
bool turn_page(session& sp)
{
    const bool was_waiting = sp.paused && sp.rows_left <= 0;
    sp.rows_left = session_page_rows();
    proc_signal(&sp.rows_left, 1);
    return was_waiting;
}

// What has been typed ahead may be meant for a session that is yet to open, and its echo belongs behind the prompt.
void let_others_catch_up()
{
    for (int turn = 0; turn < TURNS_AFTER_A_LINE; ++turn)
        proc_yield();
}

void return_to_console()
{
    if (session_current != session_console) {
        session_last = session_current;
        session_switch_to(session_console);
        session_console->flow = true;
    }
    turn_page(*session_console);
    let_others_catch_up();
}

// A pipe waits for a session that is slow to read. The operator does not, and can always leave it.
void deliver(const Socket& keyboard, std::string_view text)
{
    Packet data = buf_from_bytes(as_bytes(text));
    std::optional<NoSwitch> no_switch;
    if (pc_console_interactive())
        no_switch.emplace();
    sock_send_buf(keyboard, std::move(data));
}

void take_key(char key)
{
    if (key == console_escape && console_escape != 0)
        return return_to_console();
    if (turn_page(*session_current))
        return;
    const std::optional<std::string> text = console_edit(*session_current, key);
    if (!text)
        return;
    deliver(Socket(session_current->keyboard), *text);
    let_others_catch_up();
}

}  // namespace

std::optional<std::string>* fkey_value(u8 scan_code)
{
    const auto row = fkey_table.find(scan_code);
    return row == fkey_table.end() ? nullptr : &row->second;
}

void pc_kbd_poll()
{
    proc_signal(&pc_kbd_ring);
}

void keyboard_put_back(std::string_view keys)
{
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        if (*key == '\0')
            pc_kbd_ring.push_front(SCAN_NUL);
        pc_kbd_ring.push_front(static_cast<u8>(*key));
    }
    pc_kbd_poll();
}

void keyboard_process()
{
    for (;;) {
        const keystroke stroke = pc_key_get();
        if (stroke.to_console)
            return_to_console();
        else if (stroke.text.empty())
            turn_page(*session_current);
        for (const char key : stroke.text)
            take_key(key);
    }
}

}  // namespace zav
