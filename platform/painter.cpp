/*
 * Compares the screen with a copy of what the terminal shows and puts out escape sequences and
 * characters for the difference. paint walks the visible cells, and move and draw leave out a
 * cursor or attribute sequence when the terminal is already in that state. What paint returns must
 * therefore reach the terminal completely and in order, or the copy no longer matches.
 */
#include "platform/painter.h"

#include <algorithm>

#include "platform/host.h"

namespace zav {

namespace {

// The PC's characters from 128 on.
constexpr std::u16string_view UPPER_HALF = u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                           u"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                           u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                           u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// Handles codes up to 0xFFFF, which is enough for the table above: é, 0xE9, becomes C3 A9 and █,
// 0x2588, becomes E2 96 88.
void append_utf8(std::string& out, char16_t code)
{
    const auto put = [&out](int byte) { out += static_cast<char>(byte); };
    if (code < 0x80)
        return put(code);
    if (code < 0x800) {
        put(0xC0 | code >> 6);
    } else {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
    }
    put(0x80 | (code & 0x3F));
}

// Plain text keeps the colours that the operator chose for the terminal.
std::string rendition(u8 attribute)
{
    // The 0 clears what was set before, so the result does not depend on the previous attribute.
    std::string sequence = "\033[0";
    if (attribute & 0x08)
        sequence += ";1";
    if (attribute & 0x80)
        sequence += ";5";
    if ((attribute & 0x77) != screen_cell().attribute)
        sequence += host_printf(";3%d;4%d", attribute & 7, attribute >> 4 & 7);
    return sequence + 'm';
}

// A terminal that is one row short gives up the first row, not the last, once that is in use: in a split session
// the line being typed runs on there, far from the cursor.
int first_row_shown(const Screen& screen, int rows)
{
    const auto last_row = std::span(screen.cells()).last(SCREEN_COLUMNS);
    const bool in_use = std::ranges::count(last_row, screen_cell()) < SCREEN_COLUMNS;
    if (rows == SCREEN_ROWS - 1 && in_use && screen.cursor().row > 0)
        return 1;
    // Puts the cursor on the bottom row if it would lie below: with 10 rows and the cursor in row
    // 14, rows 5 to 14 are shown.
    return std::max(0, screen.cursor().row - rows + 1);
}

}  // namespace

Painter::Painter(int columns, int rows, bool utf8)
    : columns_(std::min(columns, SCREEN_COLUMNS)), rows_(std::min(rows, SCREEN_ROWS)), utf8_(utf8)
{
}

std::string Painter::paint(const Screen& screen)
{
    std::string out = std::exchange(cleared_, true) ? "" : "\033[0m\033[2J";
    const int top = first_row_shown(screen, rows_);
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const screen_cell cell = screen.cells()[(top + row) * SCREEN_COLUMNS + column];
            if (std::exchange(shown_[row * SCREEN_COLUMNS + column], cell) == cell)
                continue;
            move(out, {column, row});
            draw(out, cell);
            // The terminal steps on by itself, so neighbouring changed cells need no move. After
            // the last column this is a place no cell has, so the next cell drawn gets its own
            // move.
            cursor_ = screen_place{column + 1, row};
        }
    }
    move(out, {screen.cursor().column, screen.cursor().row - top});
    return out;
}

void Painter::move(std::string& out, screen_place to)
{
    if (std::exchange(cursor_, to) != to)
        out += host_printf("\033[%d;%dH", to.row + 1, to.column + 1);
}

void Painter::draw(std::string& out, screen_cell cell)
{
    if (std::exchange(attribute_, cell.attribute) != cell.attribute)
        out += rendition(cell.attribute);
    if (cell.character < 0x80)
        out += static_cast<char>(cell.character);
    else
        append_utf8(out, utf8_ ? UPPER_HALF[cell.character - 0x80] : u'?');
}

}  // namespace zav
