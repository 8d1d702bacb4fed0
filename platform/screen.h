// The text screen: 80 x 25 cells, a window of rows in which text scrolls, and a cursor.
// Whatever is written can change cells and nothing else, so text from the network never reaches the terminal raw.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "platform/types.h"

namespace zav {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// Counted from 0, at the screen's top left corner.
struct screen_place {
    int column = 0;
    int row = 0;

    bool operator==(const screen_place&) const = default;
};

struct screen_cell {
    u8 character = ' ';
    u8 attribute = 0x07;  // blink, background, bright, foreground; colours have their ANSI numbers

    bool operator==(const screen_cell&) const = default;
};

class Screen {
public:
    using Cells = std::array<screen_cell, size_t{SCREEN_COLUMNS} * SCREEN_ROWS>;

    // Understands BEL, BS, TAB, LF and CR, and the ANSI sequences that move the cursor, erase and set colours.
    void write(std::string_view text);

    // Writes in another window, at a cursor of the caller's, and leaves this window's state alone.
    void write_aside(int top, int bottom, screen_place& cursor, std::string_view text);

    // The rows from `top` to `bottom` become the window. The cursor is brought inside it.
    void window(int top, int bottom);
    void clear();  // the window; the cursor goes to its corner
    void move_to(screen_place place);
    screen_place cursor() const { return cursor_; }

    Cells& cells() { return cells_; }
    const Cells& cells() const { return cells_; }

    // True once after the bell has rung.
    bool take_bell() { return std::exchange(bell_, false); }

private:
    enum class Escape { none, begun, sequence };

    void put(u8 c);
    void put_in_escape(u8 c);
    void run_sequence(char command);
    void set_rendition(int code);
    void back_space();
    void new_line();
    void erase_around_cursor(int part, int first_row, int last_row);
    void erase(screen_place from, screen_place up_to);

    Cells cells_;
    screen_place cursor_;
    screen_place saved_cursor_;
    int top_ = 0;
    int bottom_ = SCREEN_ROWS - 1;
    u8 attribute_ = screen_cell().attribute;
    bool wrap_pending_ = false;
    bool bell_ = false;
    Escape escape_ = Escape::none;
    std::string parameters_;
};

}  // namespace zav
