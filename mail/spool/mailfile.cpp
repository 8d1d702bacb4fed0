/*
 * Reads mail files message by message and changes them under their locks. MailScanner keeps one
 * piece of a line in hand, so that it can stop before the next "From " line, and it tracks the
 * part, the header and the digest as it hands pieces out. A rewrite runs two scanners over the
 * same file into a replacement, and mail_append builds a replacement too but yields while it
 * copies. mail_file_extend writes to the file itself and cuts it back if a step fails. Rewriting
 * and extending count on the caller's lock, while mail_append takes its own.
 */
#include "mail/spool/mailfile.h"

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr i64 APPEND_RETRY_MS = 10'000;

// FNV-1a
constexpr u64 DIGEST_START = 0xcbf29ce484222325;
constexpr u64 DIGEST_PRIME = 0x100000001b3;

// Continues a digest, so adding "ab" equals adding "a" and then "b". A message's identity thus
// does not depend on where a long line is cut into pieces.
u64 digest_add(u64 digest, std::string_view text)
{
    for (const u8 byte : as_bytes(text))
        digest = (digest ^ byte) * DIGEST_PRIME;
    return digest;
}

void copy_message(MailScanner& scanner, const mail_edit& edit, File& out)
{
    // Stays false for a message that ends within its header: no separator comes by to put the new
    // lines before, so they go at the end.
    bool added = false;
    while (const std::optional<mail_piece> piece = scanner.next()) {
        if (piece->part == mail_part::separator)
            added = out.write(edit.add_headers);
        if (!edit.drop_status || piece->header != MAIL_STATUS)
            mail_write_piece(out, *piece);
    }
    if (!added)
        out.write(edit.add_headers);
}

// What a file lacks for the next "From " line to start a line: a crash can have cut its last message short.
std::string_view missing_ending(File& file)
{
    const i64 size = file.size();
    // A file that ends in "abc" gets "\n\n": one newline ends the cut line, the other makes the
    // empty line that ends a message. An empty file needs nothing. The check moves the file's
    // position.
    return size > 0 && file.seek(size - 1) && file.read_piece(1) != "\n" ? "\n\n" : "";
}

bool take_back(const std::string& path, std::optional<i64> length)
{
    // No length means that the file did not exist before, so undoing the addition removes it. The
    // directory is synced as well, or a crash could bring the file back.
    if (!length)
        return pc_remove_file(path) && pc_sync_directory_of(path);
    File file = File::open(path, file_mode::update);
    return file && file.truncate(*length) && file.sync();
}

bool copy_old_mail(const std::string& path, File& out)
{
    File old = File::open(path, file_mode::read);
    // Having no old mail is a success with nothing to copy; any other failure to open must stop
    // the caller from replacing mail that it could not read.
    if (!old)
        return pc_error_is_missing();
    // The ending is looked up only after the copy, because missing_ending moves the position from
    // which mail_copy_rest reads.
    return mail_copy_rest(old, out) && out.write(missing_ending(old));
}

// A new file takes the old one's place, so that nobody who runs meanwhile sees a part of the addition.
bool append_yielding(const std::string& path, File& source)
{
    FileReplacement replacement(path, file_access::owner);
    if (!replacement || !copy_old_mail(path, replacement.file()) || !source.seek(0))
        return false;
    LineReader lines(source);
    while (const std::optional<line_piece> piece = lines.next()) {
        mail_write_piece(replacement.file(), *piece);
        proc_yield();
    }
    // A read error must not pass for the end of the source, or a shortened addition would be
    // committed.
    return !source.failed() && replacement.commit();
}

}  // namespace

MailScanner::MailScanner(File& file) : lines_(file), ahead_(lines_.next()) {}

bool MailScanner::next_message()
{
    // The rest of the old message must go before entering_ is set, since that flag lets next()
    // past a "From " line. On the first call this skips the preamble.
    finish_message();
    id_ = DIGEST_START;
    entering_ = ahead_.has_value();
    return entering_;
}

std::optional<mail_piece> MailScanner::next()
{
    // A "From " line ends the message unless next_message() has just allowed it. It stays in
    // ahead_, so repeated calls keep giving nothing until next_message() is called.
    if (!ahead_ || (ahead_->begins("From ") && !entering_))
        return std::nullopt;
    line_piece piece = *std::exchange(ahead_, lines_.next());
    // Later pieces of a long line keep the part and header found at its start. The digest comes
    // after this, as it depends on the header.
    if (piece.first)
        place(piece);
    digest(piece);
    return mail_piece{std::move(piece), part_, header_};
}

mail_id MailScanner::finish_message()
{
    while (next()) {
    }
    return id_;
}

void MailScanner::place(const line_piece& start_of_line)
{
    // The first line after next_message() is the envelope whatever it holds. After it, lines are
    // header until an empty one, so an empty line right after the envelope gives a message without
    // headers. Empty lines in the body change nothing.
    if (std::exchange(entering_, false))
        part_ = mail_part::envelope;
    else if (part_ == mail_part::envelope || part_ == mail_part::header)
        part_ = start_of_line.is_line("") ? mail_part::separator : mail_part::header;
    else if (part_ == mail_part::separator)
        part_ = mail_part::body;

    // A header line that starts with a blank continues the one before, so header_ is left as it
    // was.
    if (part_ != mail_part::header)
        header_ = MAIL_NO_HEADER;
    else if (!txt_is_blank(start_of_line.text[0]))
        header_ = mail_header_type(start_of_line.text);
}

void MailScanner::digest(const line_piece& piece)
{
    if (header_ != MAIL_STATUS && header_ != MAIL_FORWARDED_TO)
        id_ = digest_add(digest_add(id_, piece.text), piece.last ? "\n" : "");
}

// One scanner runs a message ahead of the other, since a message must be known before it can be copied.
mail_rewritten mail_file_rewrite(std::string_view name, const std::function<mail_edit(mail_id)>& edit)
{
    // A rewrite goes through the file once: edit is called in file order, once for each message,
    // with its identity.
    const std::string path = mail_file_path(name);
    File leading = File::open(path, file_mode::read);
    File following = File::open(path, file_mode::read);
    if (!leading || !following)
        return pc_error_is_missing() ? mail_rewritten::done : mail_rewritten::unreadable;
    FileReplacement replacement(path, file_access::owner);
    if (!replacement)
        return mail_rewritten::unwritable;

    MailScanner identifier(leading);
    MailScanner copier(following);
    // Before its first next_message() a scanner gives the preamble, which is copied unchanged
    // here. The identifier skips its own in the loop.
    copy_message(copier, {}, replacement.file());
    // Both scanners advance together. A removed message is simply not copied, and the copier's
    // next call to next_message() passes over it.
    while (identifier.next_message() && copier.next_message()) {
        if (const mail_edit change = edit(identifier.finish_message()); !change.remove)
            copy_message(copier, change, replacement.file());
    }
    // To the scanners a failed read may look like the end of the file; committing then would lose
    // the messages after it.
    if (leading.failed() || following.failed())
        return mail_rewritten::unreadable;
    return replacement.commit() ? mail_rewritten::done : mail_rewritten::unwritable;
}

bool mail_file_extend(std::string_view name, const std::function<bool(File&)>& write)
{
    const std::string path = mail_file_path(name);
    // Taken before the file is opened, because opening it to append can create it, and a new file
    // must be removed on failure, not cut to zero.
    const std::optional<file_info> before = pc_file_info(path);
    File file = File::open(path, file_mode::append, file_access::owner);
    if (!file)
        return false;
    const std::string_view ending = missing_ending(file);
    // The seek undoes the move made by missing_ending. The steps stop at the first failure, and a
    // new file also needs its directory synced for its name to outlast a crash.
    const bool stored = file.seek(file.size()) && file.write(ending) && write(file) && file.sync() &&
                        (before || pc_sync_directory_of(path));
    // Closed first, since take_back works on the path and opens it afresh.
    file.close();
    if (!stored)
        take_back(path, before ? std::optional(before->size) : std::nullopt);
    return stored;
}

std::optional<i64> mail_file_length(std::string_view name)
{
    const std::optional<file_info> info = pc_file_info(mail_file_path(name));
    return info ? std::optional(info->size) : std::nullopt;
}

bool mail_file_take_back(std::string_view name, std::optional<i64> length)
{
    return take_back(mail_file_path(name), length);
}

bool mail_append(std::string_view name, File& source, unsigned trace)
{
    while (mail_is_locked(station_file::mail_directory, name))
        proc_pause(APPEND_RETRY_MS);
    const std::string path = mail_file_path(name);
    MailLock lock = mail_lock(station_file::mail_directory, name);
    if (lock && append_yielding(path, source))
        return true;
    // Given up before the output below, so that a slow reader of the message does not keep the
    // mail file locked. It does nothing if the lock was never obtained.
    mail_unlock(lock);
    if (trace > 0)
        log_write("*** Unable to open %s!!!", path.c_str());
    sock_out_printf("\n*** Unable to open %s!!!\n", path.c_str());
    return false;
}

}  // namespace zav
