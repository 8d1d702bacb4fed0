// Mail text in files and on connections. A line may have any length, so it is handled in pieces of bounded size,
// and only the piece that truly starts a line can be a final dot, a header or a "From " line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "net/transport/sock/socket.h"
#include "platform/files.h"

namespace zav {

constexpr size_t MAIL_PIECE = 1024;

// A line of up to about MAIL_PIECE characters is one piece.
struct line_piece {
    std::string text;  // without the LF or CR LF
    bool first = true;
    bool last = true;

    bool begins(std::string_view prefix) const { return first && text.starts_with(prefix); }
    bool is_line(std::string_view whole) const { return first && last && text == whole; }
};

class LineReader {
public:
    // From the file's position. Its last line counts as ended even without a newline.
    explicit LineReader(File& file);
    // From a TCP connection, whatever its mode. A peer that sends nothing for `idle_ms` (0: for ever) has failed.
    LineReader(Socket s, i64 idle_ms);

    // Nothing at the end of the input, or when it fails.
    std::optional<line_piece> next();

private:
    std::function<std::optional<std::string>()> read_;
    bool at_line_start_ = true;
    bool held_cr_ = false;
    bool ended_ = false;
};

// The piece as it is, with a newline if it ends its line.
bool mail_write_piece(File& file, const line_piece& piece);
// The same for text that is bound for a mail file: a "From " line gets a '>' in front.
bool mail_write_escaped(File& file, const line_piece& piece);

// Copies the rest of `from`. False if either file has failed.
bool mail_copy_rest(File& from, File& to);

// The piece as it travels in dot-terminated text: with a leading dot doubled, and `line_end` if it ends its line.
std::string mail_dot_stuffed(const line_piece& piece, std::string_view line_end);

// Which dots at the start of a line are the sender's padding.
enum class mail_padding { doubled_dot, any_dot };

// Stores dot-terminated text, escaped for a mail file, and gives the number of lines; nothing if the input ends
// first, or if `idle_ms` pass without a line. It reads to the dot even when the file has failed, which is for the
// caller to check.
std::optional<size_t> mail_recv_text(Socket s, File& file, mail_padding padding, i64 idle_ms, unsigned trace = 0);

}  // namespace zav
