/*
 * Turns a stream of bytes into changes of an array of character cells. write gives each byte to
 * put or, inside an escape sequence, to put_in_escape, which gathers the parameters until a
 * command byte lets run_sequence act. Commanded moves end in move_to, which keeps the cursor
 * inside the window and drops a pending wrap. The escape state outlasts a call to write, so a
 * sequence may arrive in pieces.
 */
#include "platform/screen.h"

#include <algorithm>
#include <vector>

namespace zav {

namespace {

constexpr u8 ESCAPE = 0x1B;
constexpr u8 DELETE = 0x7F;
constexpr int TAB_WIDTH = 8;
constexpr size_t LONGEST_SEQUENCE = 32;
constexpr int LARGEST_PARAMETER = 999;

constexpr u8 FOREGROUND = 0x07;
constexpr u8 BRIGHT = 0x08;
constexpr u8 BACKGROUND = 0x70;
constexpr u8 BLINK = 0x80;

int cell_index(screen_place place)
{
    return place.row * SCREEN_COLUMNS + place.column;
}

// A missing number is 0.
std::vector<int> numbers_of(std::string_view parameters)
{
    // The list is never empty, so numbers[0] can be read without a check: no parameters give {0},
    // and "5;" gives {5, 0}.
    std::vector<int> numbers{0};
    for (const char c : parameters) {
        if (c == ';')
            numbers.push_back(0);
        else if (c >= '0' && c <= '9')
            numbers.back() = std::min(numbers.back() * 10 + (c - '0'), LARGEST_PARAMETER);
    }
    return numbers;
}

}  // namespace

void Screen::write(std::string_view text)
{
    for (const u8 c : as_bytes(text)) {
        if (escape_ != Escape::none && c >= ' ')
            put_in_escape(c);
        else
            put(c);
    }
}

void Screen::put(u8 c)
{
    // A control byte inside a sequence also comes here. It cancels the sequence and still has its
    // own effect.
    escape_ = c == ESCAPE ? Escape::begun : Escape::none;
    switch (c) {
    case '\a':
        bell_ = true;
        return;
    case '\b':
        return back_space();
    case '\t':
        return move_to({(cursor_.column / TAB_WIDTH + 1) * TAB_WIDTH, cursor_.row});
    case '\r':
        return move_to({0, cursor_.row});
    case '\n':
        return new_line();
    default:
        break;
    }
    if (c < ' ' || c == DELETE)
        return;
    if (wrap_pending_)
        new_line();
    cells_[cell_index(cursor_)] = {c, attribute_};
    // The cursor stays in the last column until another character comes, so a full row costs no empty one.
    wrap_pending_ = cursor_.column == SCREEN_COLUMNS - 1;
    if (!wrap_pending_)
        ++cursor_.column;
}

// It goes back over the end of a row too, so that a long line can be erased.
void Screen::back_space()
{
    // With a wrap pending the cursor is still on the character just written, so staying there is
    // the step back.
    if (std::exchange(wrap_pending_, false))
        return;
    if (cursor_.column > 0)
        --cursor_.column;
    else if (cursor_.row > top_)
        cursor_ = {SCREEN_COLUMNS - 1, cursor_.row - 1};
}

void Screen::new_line()
{
    if (cursor_.row == bottom_) {
        // The target lies before the source, as std::copy needs when ranges overlap. In a window
        // of one row nothing is copied.
        std::copy(cells_.begin() + cell_index({0, top_ + 1}), cells_.begin() + cell_index({0, bottom_ + 1}),
                  cells_.begin() + cell_index({0, top_}));
        erase({0, bottom_}, {0, bottom_ + 1});
    }
    // After a scroll this asks for the row below the window, and move_to holds it at bottom_.
    move_to({0, cursor_.row + 1});
}

void Screen::put_in_escape(u8 c)
{
    constexpr u8 first_parameter = '0';
    constexpr u8 first_command = '@';
    if (escape_ == Escape::begun) {
        // A byte below '0' keeps the escape open, so ESC ( B swallows both bytes that follow ESC.
        escape_ = c == '[' ? Escape::sequence : c < first_parameter ? Escape::begun : Escape::none;
        parameters_.clear();
    } else if (c < first_command && parameters_.size() < LONGEST_SEQUENCE) {
        parameters_ += static_cast<char>(c);
    } else {
        // A parameter byte also lands here once LONGEST_SEQUENCE are stored. It matches no
        // command, so such a sequence does nothing.
        escape_ = Escape::none;
        run_sequence(static_cast<char>(c));
    }
}

void Screen::run_sequence(char command)
{
    const std::vector<int> numbers = numbers_of(parameters_);
    const int count = std::max(numbers[0], 1);
    switch (command) {
    case 'A':
        return move_to({cursor_.column, cursor_.row - count});
    case 'B':
        return move_to({cursor_.column, cursor_.row + count});
    case 'C':
        return move_to({cursor_.column + count, cursor_.row});
    case 'D':
        return move_to({cursor_.column - count, cursor_.row});
    case 'H':
    case 'f':
        // Rows count from the window's top: "5;10" leads to column 9 of row top_ + 4. In "5;" the
        // column becomes -1, which move_to raises to 0.
        return move_to({numbers.size() > 1 ? numbers[1] - 1 : 0, top_ + count - 1});
    case 'J':
        return erase_around_cursor(numbers[0], top_, bottom_);
    case 'K':
        return erase_around_cursor(numbers[0], cursor_.row, cursor_.row);
    case 'm':
        // The codes act in turn: 1;31;44 takes 0x07 to 0x0F, 0x09 and then 0x49.
        for (const int code : numbers)
            set_rendition(code);
        return;
    case 's':
        saved_cursor_ = cursor_;
        return;
    case 'u':
        return move_to(saved_cursor_);
    default:
        return;
    }
}

void Screen::set_rendition(int code)
{
    const auto set = [this](u8 mask, int bits) { attribute_ = static_cast<u8>((attribute_ & ~mask) | bits); };
    if (code == 0)
        attribute_ = screen_cell().attribute;
    else if (code == 1)
        set(BRIGHT, BRIGHT);
    else if (code == 5)
        set(BLINK, BLINK);
    else if (code == 7)
        set(FOREGROUND | BACKGROUND, BACKGROUND);
    else if (code >= 30 && code <= 37)
        set(FOREGROUND, code - 30);
    else if (code >= 40 && code <= 47)
        set(BACKGROUND, (code - 40) << 4);
}

// `part` is 0 for what follows the cursor, 1 for what precedes it, and 2 for both.
void Screen::erase_around_cursor(int part, int first_row, int last_row)
{
    // The end is exclusive, hence the + 1. With the cursor in column 79 it is the first cell of
    // the next row.
    erase(part == 0 ? cursor_ : screen_place{0, first_row},
          part == 1 ? screen_place{cursor_.column + 1, cursor_.row} : screen_place{0, last_row + 1});
}

void Screen::erase(screen_place from, screen_place up_to)
{
    std::fill(cells_.begin() + cell_index(from), cells_.begin() + cell_index(up_to), screen_cell());
}

// Needs 0 <= top <= bottom < SCREEN_ROWS, because cell indexes are computed from these rows
// unchecked.
void Screen::window(int top, int bottom)
{
    top_ = top;
    bottom_ = bottom;
    move_to(cursor_);
}

void Screen::clear()
{
    erase({0, top_}, {0, bottom_ + 1});
    move_to({0, top_});
    attribute_ = screen_cell().attribute;
    escape_ = Escape::none;
}

void Screen::move_to(screen_place place)
{
    cursor_ = {std::clamp(place.column, 0, SCREEN_COLUMNS - 1), std::clamp(place.row, top_, bottom_)};
    wrap_pending_ = false;
}

void Screen::write_aside(int top, int bottom, screen_place& cursor, std::string_view text)
{
    // The fresh Screen starts with default colours and no open escape, so neither carries over
    // from one call to the next.
    Screen aside;
    aside.cells_ = cells_;
    aside.window(top, bottom);
    aside.move_to(cursor);
    aside.write(text);
    // The caller's cursor cannot hold a pending wrap. Left undone, it would let the next call
    // overwrite the last column.
    if (aside.wrap_pending_)
        aside.new_line();
    cells_ = aside.cells_;
    cursor = aside.cursor_;
    bell_ |= aside.bell_;
}

}  // namespace zav
