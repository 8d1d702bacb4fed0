/*
 * Turns the bytes of a terminal into DOS-style keys: plain characters as they are, special keys as
 * 0 followed by a scan code. Bytes from an escape onwards are held between calls until they form a
 * known key or cannot become one; in the latter case they are passed on as typed.
 */
#include "platform/keys.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zav {

namespace {

constexpr char ESCAPE = '\033';
constexpr size_t LONGEST_SEQUENCE = 8;

enum : u8 {
    SCAN_NUL = 3,
    SCAN_F1 = 59,
    SCAN_F10 = 68,
    SCAN_SHIFT_F1 = 84,
    SCAN_CONTROL_F1 = 94,
    SCAN_ALT_F1 = 104,
};

struct key_sequence {
    std::string_view text;  // after the escape, without a modifier
    u8 scan;
    // Zero means that control makes no difference to the key.
    u8 with_control = 0;
};

// As xterm, the Linux console, screen and rxvt send them.
// clang-format off
constexpr key_sequence KEYS[] = {
    {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
    {"[P", 59},   {"[Q", 60},   {"[R", 61},   {"[S", 62},
    {"[[A", 59},  {"[[B", 60},  {"[[C", 61},  {"[[D", 62},  {"[[E", 63},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63},
    {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
    {"[23~", 133}, {"[24~", 134},                                          // F11, F12
    {"[A", 72}, {"[B", 80}, {"[C", 77}, {"[D", 75},                        // up, down, right, left
    {"OA", 72}, {"OB", 80}, {"OC", 77}, {"OD", 75},
    {"[H", 71, 119}, {"OH", 71, 119}, {"[1~", 71, 119}, {"[7~", 71, 119},  // home
    {"[F", 79, 117}, {"OF", 79, 117}, {"[4~", 79, 117}, {"[8~", 79, 117},  // end
    {"[5~", 73, 132}, {"[6~", 81, 118},                                    // page up, page down
    {"[2~", 82}, {"[3~", 83}, {"[Z", 15},                                  // insert, delete, shift-tab
};
// clang-format on

enum class modifier : char { none = '1', shift = '2', alt = '3', control = '5' };

// Takes the ";5" out of "[15;5~", and the "1;5" out of "[1;5P".
modifier take_modifier(std::string& text)
{
    const size_t at = text.find(';');
    // Accepts exactly one modifier character and one final character after the semicolon; anything
    // else is left whole.
    if (at == std::string::npos || at + 3 != text.size())
        return modifier::none;
    const modifier held{text[at + 1]};
    text.erase(at, 2);
    // "[1P" becomes "[P" to match the table, but "[1~" keeps its digit because that is home.
    if (text.size() == 3 && text[1] == '1' && text[2] != '~')
        text.erase(1, 1);
    return held;
}

std::optional<u8> scan_code(std::string text)
{
    const modifier held = take_modifier(text);
    const auto* key = std::ranges::find(KEYS, text, &key_sequence::text);
    if (key == std::end(KEYS))
        return std::nullopt;
    if (key->scan < SCAN_F1 || key->scan > SCAN_F10)
        return held == modifier::control && key->with_control ? key->with_control : key->scan;

    // "[15;5~" is F5 with control: 94 + 63 - 59 = 98.
    const int f1 = held == modifier::shift     ? SCAN_SHIFT_F1
                   : held == modifier::control ? SCAN_CONTROL_F1
                   : held == modifier::alt     ? SCAN_ALT_F1
                                               : SCAN_F1;
    return static_cast<u8>(f1 + key->scan - SCAN_F1);
}

bool can_go_on(std::string_view text)
{
    if (text == "O" || text == "[[")
        return true;
    // A bracket may be followed by digits and semicolons; at eight characters without an ending,
    // the sequence is given up.
    return text.starts_with('[') && text.size() < LONGEST_SEQUENCE &&
           text.find_first_not_of("0123456789;", 1) == std::string_view::npos;
}

}  // namespace

void KeyDecoder::feed(u8 byte)
{
    // A pipe or a paste may end its lines with CR LF, which is one Enter.
    if (std::exchange(after_carriage_return_, byte == '\r') && byte == '\n')
        return;
    // A control byte ends whatever was held. Escape, escape, "[A" thus gives an Escape key and
    // then up, and a lone Escape waits for the next byte or for give_up.
    if (byte < ' ')
        give_up();
    // A bare 0 would be taken for the start of a special key, so NUL gets a scan code of its own.
    if (byte == 0) {
        keys.insert(keys.end(), {0, SCAN_NUL});
        return;
    }
    sequence_ += static_cast<char>(byte);
    if (sequence_[0] != ESCAPE)
        return give_up();

    const std::string text = sequence_.substr(1);
    if (text.empty() || can_go_on(text))
        return;
    const std::optional<u8> scan = scan_code(text);
    // Escape followed by "x" is no known key and comes out as those two characters.
    if (!scan)
        return give_up();
    keys.insert(keys.end(), {0, *scan});
    sequence_.clear();
}

void KeyDecoder::give_up()
{
    keys.insert(keys.end(), sequence_.begin(), sequence_.end());
    sequence_.clear();
}

}  // namespace zav
