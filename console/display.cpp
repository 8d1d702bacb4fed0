#include "console/display.h"

#include <cstring>

#include "net/transport/sock/io.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace zav {

Handle<proc> display_proc;

namespace {

constexpr int INPUT_TOP = SCREEN_ROWS - 2;
constexpr int LAST_ROW = SCREEN_ROWS - 1;
constexpr int SCREEN_CHANGED = 1;  // the alert that tells the display to look at another session

void show(session& sp, char c)
{
    pc_console_write({&c, 1});
    if (sp.record_file && !(c == '\r' && sp.screen && sp.screen->mode == sock_mode::ascii))
        sp.record_file.write({&c, 1});
}

void count_row(session& sp)
{
    if (!sp.flow || !pc_console_interactive() || --sp.rows_left > 0)
        return;
    pc_console_write("--More--");
    sp.paused = true;
}

void display_step(const Handle<session>& sp)
{
    if (sp->paused) {
        if (sp->rows_left <= 0) {
            proc_wait(&sp->rows_left);
            return;
        }
        pc_console_write("\r        \r");
        sp->paused = false;
    }
    if (pc_console_congested()) {
        proc_pause(PC_TICK_MS);
        return;
    }
    if (sock_qlen(sp->screen, sock_direction::input) <= 0)
        sp->record_file.flush();

    const std::optional<u8> byte = sock_get_byte(sp->screen);
    if (!byte || !sp)
        return proc_yield();
    show(*sp, static_cast<char>(*byte));
    if (*byte == '\n')
        count_row(*sp);
}

// Without memory for the cells, the session comes back to an empty screen.
void save_screen(session& sp, const Screen& screen)
{
    sp.saved = {HeapBytes::make(sizeof(Screen::Cells)), screen.cursor()};
    if (sp.saved.cells)
        std::memcpy(sp.saved.cells.bytes().data(), screen.cells().data(), sizeof(Screen::Cells));
}

void restore_screen(session& sp, Screen& screen)
{
    const screen_save saved = std::exchange(sp.saved, {});
    screen.window(0, LAST_ROW);
    screen.clear();
    screen.window(0, sp.split ? INPUT_TOP - 1 : LAST_ROW);
    if (saved.cells) {
        screen.cells() = *reinterpret_cast<const Screen::Cells*>(saved.cells.bytes().data());
        screen.move_to(saved.cursor);
    } else if (sp.split) {
        display_input_afresh(sp, "");
    }
}

}  // namespace

void display_process()
{
    for (;;)
        display_step(session_current);
}

void display_rest(session& sp)
{
    const NoSwitch no_switch;
    sock_flush_out(sp.screen);
    while (const std::optional<u8> byte = sock_get_byte(sp.screen))
        show(sp, static_cast<char>(*byte));
    sp.record_file.flush();
}

void pc_screen_swap(session* from, session& to)
{
    if (from == &to)
        return;
    if (Screen* screen = pc_screen()) {
        if (from)
            save_screen(*from, *screen);
        restore_screen(to, *screen);
    }
    proc_alert(display_proc, SCREEN_CHANGED);
}

bool display_is_split(const session& sp)
{
    return sp.split && pc_screen();
}

void display_input(session& sp, std::string_view text)
{
    pc_screen()->write_aside(INPUT_TOP, LAST_ROW, sp.input_cursor, std::string(text) + "_\b");
}

void display_input_afresh(session& sp, std::string_view text)
{
    display_input(sp, "\033[H\033[J" + std::string(text));
}

}  // namespace zav
