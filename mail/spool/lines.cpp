#include "mail/spool/lines.h"

#include <array>

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr size_t COPY_BLOCK = 4096;

enum : unsigned { TRACE_ERRORS = 1, TRACE_COUNTS = 3, TRACE_TEXT = 4 };

// Byte by byte, because ascii mode would take any CR for a line end.
std::optional<std::string> receive_piece(const Socket& s, i64 idle_ms)
{
    const Alarm limit(idle_ms);
    std::string piece;
    while (piece.size() < MAIL_PIECE && !piece.ends_with('\n')) {
        const std::optional<u8> byte = sock_get_byte(s);
        if (!byte)
            return std::nullopt;
        piece += static_cast<char>(*byte);
    }
    return piece;
}

}  // namespace

LineReader::LineReader(File& file) : read_([&file] { return file.read_piece(MAIL_PIECE); }) {}

LineReader::LineReader(Socket s, i64 idle_ms) : read_([s, idle_ms] { return receive_piece(s, idle_ms); }) {}

std::optional<line_piece> LineReader::next()
{
    std::optional<std::string> read = ended_ ? std::nullopt : read_();
    ended_ = !read;
    if (ended_ && at_line_start_)
        return std::nullopt;

    line_piece piece{std::move(read).value_or(""), at_line_start_};
    piece.last = piece.text.size() < MAIL_PIECE || piece.text.ends_with('\n');
    if (held_cr_)
        piece.text.insert(0, 1, '\r');
    // Only the next piece can tell whether a CR at the end of this one is half of a line end.
    held_cr_ = !piece.last && piece.text.ends_with('\r');
    piece.text.resize(txt_strip_line_end(piece.text).size() - held_cr_);
    at_line_start_ = piece.last;
    return piece;
}

bool mail_write_piece(File& file, const line_piece& piece)
{
    return file.write(piece.text) && (!piece.last || file.write("\n"));
}

bool mail_write_escaped(File& file, const line_piece& piece)
{
    return (!piece.begins("From ") || file.write(">")) && mail_write_piece(file, piece);
}

bool mail_copy_rest(File& from, File& to)
{
    std::array<u8, COPY_BLOCK> block;
    while (const size_t count = from.read(block)) {
        if (!to.write(Bytes(block).first(count)))
            return false;
    }
    return !from.failed() && !to.failed();
}

std::string mail_dot_stuffed(const line_piece& piece, std::string_view line_end)
{
    return std::string(piece.begins(".") ? "." : "").append(piece.text).append(piece.last ? line_end : "");
}

std::optional<size_t> mail_recv_text(Socket s, File& file, mail_padding padding, i64 idle_ms, unsigned trace)
{
    size_t count = 0;
    LineReader lines(s, idle_ms);
    while (std::optional<line_piece> piece = lines.next()) {
        if (trace >= TRACE_TEXT)
            log_write(s, "<==%s", piece->text.c_str());
        if (piece->is_line(".")) {
            if (trace >= TRACE_COUNTS)
                log_write(s, "received %zu lines", count);
            return count;
        }
        if (piece->begins(padding == mail_padding::any_dot ? "." : ".."))
            piece->text.erase(0, 1);
        mail_write_escaped(file, *piece);
        count += piece->last;
    }
    if (trace >= TRACE_ERRORS)
        log_write(s, "receive error after %zu lines", count);
    return std::nullopt;
}

}  // namespace zav
