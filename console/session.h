// Sessions: each interactive activity has a keyboard and a screen of its own on the one console.
// Only the current session gets the keys and is painted; the others' output waits in their screen sockets.
#pragma once

#include <optional>
#include <string>

#include "net/transport/sock/socket.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace zav {

enum class session_type {
    telnet = 1,
    ftp = 2,
    ax25 = 3,
    finger = 4,
    ping = 5,
    command = 7,
    more = 8,
    hopcheck = 9,
    tip = 10,
};

constexpr size_t SESSION_COUNT = 10;
constexpr int SESSION_PAGE_ROWS = 24;  // the most; a terminal of fewer rows than the screen has shorter pages

// What a session's screen looked like when it was last shown.
struct screen_save {
    HeapBytes cells;
    screen_place cursor;
};

struct session : Record {
    unsigned number = 0;
    session_type type = session_type::command;
    std::string name;
    Handle<Record> control;  // the client's own record; its type follows from `type`
    Handle<proc> owner;
    OwnedProc companion;
    OwnedProc uploader;
    OwnedSocket network;
    Socket data;  // an FTP client's data connection

    File record_file;
    std::string record_name;
    std::string upload_name;

    // The line editor.
    std::string line;
    bool echo = true;
    bool edit = true;     // false: each key is sent at once
    bool newline = true;  // false: a line ends with the key that ended it

    OwnedSocket keyboard;
    OwnedSocket screen;
    screen_save saved;
    bool flow = true;  // pause at "--More--"
    int rows_left = SESSION_PAGE_ROWS;
    bool paused = false;
    bool split = false;  // output above, the line being typed below
    screen_place input_cursor;
};

extern session* session_console;
extern session* session_current;
// The one that was shown before the operator came back to the console.
extern Handle<session> session_last;

// Shows what is left of its output, ends its processes and closes its sockets and files. It never waits.
void session_release(session* sp);
using OwnedSession = Owned<session, session_release>;

// The running process becomes its owner, and gets its keyboard and screen as input and output.
// Null when all are in use.
OwnedSession session_create(std::string name, session_type type, bool split = false, bool make_current = true);

// Shows a session, and signals its address, where a client waits to be shown.
void session_switch_to(session* sp);

session* session_by_number(std::string_view text);
Survivors<session> session_all();
const char* session_type_name(session_type type);

// True if the running process reads the console's own keyboard, as commands for the operator alone require.
bool session_is_operator();

// Lines to a page, so that the page and a "--More--" below it fit on the operator's terminal.
int session_page_rows();

// Flushes the screen socket of the session that is shown.
void sock_flush_console();

// Shows the prompt, reads one key and erases the prompt. `discard` first drops what was typed ahead.
std::optional<char> sock_enter_prompt(std::string_view prompt = "Hit enter to continue", bool discard = true);

}  // namespace zav
