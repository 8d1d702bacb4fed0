// Mail files, in which each message starts with a "From " line: scanning one, rewriting it and adding to it.
// Every change is made in one step, so a reader needs no lock and never sees half a message, even if it yields.
#pragma once

#include <algorithm>
#include <functional>

#include "mail/spool/header.h"
#include "mail/spool/lines.h"
#include "mail/spool/spool.h"

namespace zav {

enum class mail_part {
    preamble,  // whatever stands before the first message
    envelope,  // the "From " line
    header,
    separator,  // the empty line after the header
    body,       // with the empty line that ends the message
};

struct mail_piece : line_piece {
    mail_part part = mail_part::preamble;
    // In the header, the kind of the line; a continuation line has the kind of the one that it continues.
    mail_header header = MAIL_NO_HEADER;

    // True for the piece that bears a header's name, and then `value` is what follows that.
    bool opens_header() const { return first && header != MAIL_NO_HEADER && text[0] != ' ' && text[0] != '\t'; }
    std::string_view value() const { return std::string_view(text).substr(std::min(text.find(':') + 2, text.size())); }
};

// What a message is known by, wherever it has moved to in its file: a digest of its text, less the "Status: " and
// "X-Forwarded-To: " lines that readers add. Only identical copies share one, so match each mark at most once.
using mail_id = u64;

// while (scanner.next_message()) { while (auto piece = scanner.next()) ...; scanner.finish_message(); }
// It starts at the file's position, which may be that of any message. It reads ahead, so the file is its alone.
class MailScanner {
public:
    explicit MailScanner(File& file);

    // Moves to the next message, past what is left of this one. False at the end of the file.
    bool next_message();
    // The next piece of this message, and nothing at its end. Before the first message, those of the preamble.
    std::optional<mail_piece> next();
    // Skips what is left of this message, and gives its identity.
    mail_id finish_message();

private:
    void place(const line_piece& start_of_line);
    void digest(const line_piece& piece);

    LineReader lines_;
    std::optional<line_piece> ahead_;
    bool entering_ = false;
    mail_part part_ = mail_part::preamble;
    mail_header header_ = MAIL_NO_HEADER;
    mail_id id_ = 0;
};

// What becomes of one message when its file is rewritten.
struct mail_edit {
    bool remove = false;
    bool drop_status = false;  // its "Status: " lines are left out
    std::string add_headers;   // whole lines, for the end of its header
};

enum class mail_rewritten { done, unreadable, unwritable };

// Replaces a mail file, whose lock the caller holds, by what `edit` makes of each message that is in it now.
// It never waits. After a failure the file is as it was; one that does not exist is left so, and that is `done`.
mail_rewritten mail_file_rewrite(std::string_view name, const std::function<mail_edit(mail_id)>& edit);

// Adds what `write` writes to a mail file whose lock the caller holds, and waits for the disk. `write` must not
// wait. After a failure the file is as it was.
bool mail_file_extend(std::string_view name, const std::function<bool(File&)>& write);

// The length of a mail file, or none if there is no such file.
std::optional<i64> mail_file_length(std::string_view name);
// Cuts a mail file whose lock the caller holds back to an earlier length, and waits for the disk; with none, removes
// it. False if that cannot be done.
bool mail_file_take_back(std::string_view name, std::optional<i64> length);

// Adds all the messages of `source` to a mail file, or none. It waits for the lock as long as it takes.
bool mail_append(std::string_view name, File& source, unsigned trace);

}  // namespace zav
