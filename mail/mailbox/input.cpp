#include "mail/mailbox/input.h"

#include <algorithm>

#include "apps/telnet/protocol.h"
#include "kernel/text.h"

namespace zav {
namespace {

constexpr char CTRL_A = '\x01';
constexpr char CTRL_Z = '\x1a';

enum class piece_end { line, full, input, escape };

struct typed_piece {
    std::string text;
    piece_end end = piece_end::full;
};

// The telnet connections on which the mailbox has said that it echoes.
std::vector<Socket> echoing;

bool echoes(const Socket& s)
{
    return std::ranges::find(echoing, s) != echoing.end();
}

// Refuses whatever a telnet client asks for or offers, but for the echo that the mailbox has offered (RFC 854).
// Whatever would only confirm the state that an option is in gets no answer, so that no loop can begin.
void answer_option(const Socket& s, u8 command, u8 option)
{
    if (sock_type_of(*s) != sock_type::tcp)
        return;
    if (command == TELNET_WILL)
        telnet_send_option(s, TELNET_DONT, option);
    else if (command == TELNET_DO && !(option == TELNET_ECHO && echoes(s)))
        telnet_send_option(s, TELNET_WONT, option);
    else if (command == TELNET_DONT && option == TELNET_ECHO && echoes(s))
        mbx_telnet_echo(s, false);
}

// The next character that is no part of a telnet command.
std::optional<char> next_data(const Socket& s)
{
    for (;;) {
        const std::optional<char> c = sock_get_char(s);
        if (!c || static_cast<u8>(*c) != TELNET_IAC)
            return c;
        const std::optional<u8> command = sock_get_byte(s);
        if (command == TELNET_IAC)
            return c;
        if (!command)
            return std::nullopt;
        if (!telnet_is_negotiation(*command))
            continue;
        const std::optional<u8> option = sock_get_byte(s);
        if (!option)
            return std::nullopt;
        answer_option(s, *command, *option);
    }
}

typed_piece read_piece(const Socket& s, size_t most, std::optional<char> escape = std::nullopt)
{
    sock_flush_out(proc_current->output);
    typed_piece piece;
    while (piece.end == piece_end::full && piece.text.size() < most) {
        const std::optional<char> c = next_data(s);
        if (!c)
            piece.end = piece_end::input;
        else if (*c == '\r' || *c == '\n')
            piece.end = piece_end::line;
        else if (c == escape)
            piece.end = piece_end::escape;
        else
            piece.text += *c;
    }
    return piece;
}

std::optional<mbx_text_end> end_of_text(const mbx& m, const typed_piece& line)
{
    if (line.text.starts_with(CTRL_A))
        return mbx_text_end::aborted;
    // A BBS whose link fails just after "/ex" may have been in the middle of a longer line.
    const bool whole = line.end == piece_end::line || !m.flags.bbs;
    if (line.text.starts_with(CTRL_Z) || (whole && txt_equal_nocase(line.text, "/ex")))
        return mbx_text_end::finished;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> mbx_read_line(Socket s, size_t most, std::optional<char> escape)
{
    typed_piece line = read_piece(s, most, escape);
    while (line.end == piece_end::full)
        line.end = read_piece(s, most, escape).end;
    if (line.end == piece_end::escape) {
        mbx_drop_input(s);
        return std::nullopt;
    }
    if (line.end == piece_end::input && line.text.empty())
        return std::nullopt;
    return std::move(line.text);
}

mbx_text_end mbx_read_text(const mbx& m, File& file, size_t most)
{
    for (bool starts_line = true;;) {
        const typed_piece piece = read_piece(m.socket, most);
        if (const std::optional<mbx_text_end> end = starts_line ? end_of_text(m, piece) : std::nullopt) {
            if (piece.end == piece_end::full)
                mbx_read_line(m.socket);
            return *end;
        }
        if (!piece.text.empty() || (starts_line && piece.end == piece_end::line))
            file.write(piece.text + '\n');
        if (piece.end == piece_end::input)
            return mbx_text_end::cut_off;
        starts_line = piece.end == piece_end::line;
    }
}

std::optional<char> mbx_pause(Socket s, std::string_view prompt)
{
    sock_put_string(s, prompt);
    mbx_telnet_echo(s, true);
    const sock_mode mode = sock_mode_set(s, sock_mode::binary);
    const std::optional<char> key = next_data(s);
    // A telnet client sends the Enter key as CR LF or CR NUL.
    if (key == '\r')
        sock_line_ended(s);
    sock_mode_set(s, mode);

    const std::string back(prompt.size(), '\b');
    sock_put_string(s, back + std::string(prompt.size(), ' ') + back);
    mbx_telnet_echo(s, false);
    return key;
}

void mbx_telnet_echo(Socket s, bool on)
{
    std::erase_if(echoing, [&s](const Socket& one) { return !one || one == s; });
    if (on)
        echoing.push_back(s);
    telnet_send_option(s, on ? TELNET_WILL : TELNET_WONT, TELNET_ECHO);
}

void mbx_drop_input(Socket s)
{
    if (Packet pending; sock_qlen(s, sock_direction::input) > 0)
        sock_recv_buf(s, pending);
}

std::string mbx_escape_text(const mbx& m)
{
    constexpr u8 CONTROL_OFFSET = '@';
    const auto c = static_cast<u8>(m.escape);
    return "The escape character is: " +
           (c < ' ' ? txt_printf("CTRL-%c\n", c + CONTROL_OFFSET) : txt_printf("'%c'\n", c));
}

}  // namespace zav
