#include "console/editor.h"

#include <algorithm>

#include "console/display.h"
#include "platform/console.h"

namespace zav {

namespace {

constexpr size_t LONGEST_LINE = 254;

enum : char {
    KEY_RECALL = 'B' & 0x1F,
    KEY_REDISPLAY = 'R' & 0x1F,
    KEY_ERASE_LINE = 'U' & 0x1F,
    KEY_ERASE_WORD = 'W' & 0x1F,
    KEY_END_OF_FILE = 'Z' & 0x1F,
    KEY_ESCAPE = 0x1B,
    KEY_DELETE = 0x7F,
};

std::string previous_line;

// Typed keys are shown as typed, but an Escape would start a sequence on the screen and take the keys after it: it is
// left out, as the screen leaves out other control keys.
std::string shown(std::string_view typed)
{
    std::string text(typed);
    std::erase(text, KEY_ESCAPE);
    return text;
}

void echo(session& sp, std::string_view text)
{
    if (!sp.echo)
        return;
    if (display_is_split(sp))
        display_input(sp, shown(text));
    else
        pc_console_write(shown(text));
}

void cut_line(session& sp, size_t length)
{
    std::string rubbing_out;
    for (size_t i = length; i < sp.line.size(); ++i)
        rubbing_out += "\b \b";
    sp.line.resize(length);
    if (sp.echo && display_is_split(sp))
        display_input_afresh(sp, shown(sp.line));
    else
        echo(sp, rubbing_out);
}

// The blanks behind the last word go with it, and so does one in front.
void erase_word(session& sp)
{
    const size_t word_end = sp.line.find_last_not_of(' ');
    const size_t blank = word_end == std::string::npos ? word_end : sp.line.rfind(' ', word_end);
    cut_line(sp, blank == std::string::npos ? 0 : blank);
}

void redisplay(session& sp)
{
    if (display_is_split(sp))
        cut_line(sp, sp.line.size());
    else
        echo(sp, "^R\r\n" + sp.line);
}

void recall(session& sp)
{
    std::string line = sp.line + previous_line.substr(std::min(sp.line.size(), previous_line.size()));
    cut_line(sp, 0);
    sp.line = std::move(line);
    echo(sp, sp.line);
}

std::string finish_line(session& sp, char key)
{
    std::string line = std::exchange(sp.line, {});
    // A line that was not shown may be a password, which recall would show to anyone.
    if (sp.echo) {
        previous_line = line;
        if (display_is_split(sp)) {
            pc_console_write(shown(line));
            display_input_afresh(sp, "");
        }
        pc_console_write("\r\n");
    }
    return line + (sp.newline ? '\n' : key);
}

void append(session& sp, char key)
{
    if (sp.line.size() == LONGEST_LINE)
        return pc_console_write("\a");
    sp.line += key;
    if (key != KEY_END_OF_FILE)
        echo(sp, {&key, 1});
}

}  // namespace

std::optional<std::string> console_edit(session& sp, char key)
{
    if (!sp.edit) {
        echo(sp, {&key, 1});
        return std::string(1, key);
    }
    switch (key) {
    case '\r':
    case '\n':
        return finish_line(sp, key);
    case '\b':
    case KEY_DELETE:
        cut_line(sp, sp.line.empty() ? 0 : sp.line.size() - 1);
        break;
    case KEY_ERASE_LINE:
        cut_line(sp, 0);
        break;
    case KEY_ERASE_WORD:
        erase_word(sp);
        break;
    case KEY_REDISPLAY:
        redisplay(sp);
        break;
    case KEY_RECALL:
        recall(sp);
        break;
    default:
        append(sp, key);
    }
    return std::nullopt;
}

}  // namespace zav
