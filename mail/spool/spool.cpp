/*
 * Turns names into paths in the spool's directories and provides what the mail code shares: lock
 * files, a sequence number and a log. Names go through mail_spool_path, which gives an empty path
 * for one that could lead elsewhere. A lock is the mere existence of a file; MailLock removes it
 * when it dies, and locks_held lists those of this program for mail_unlock_all.
 */
#include "mail/spool/spool.h"

#include <algorithm>
#include <set>

#include "kernel/proc.h"
#include "kernel/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace zav {
namespace {

constexpr size_t NAME_LENGTH = 8;
// Eight digits, just what mail_cut_name leaves, so two jobs never share a lock file because their
// numbers were cut.
constexpr i32 LAST_SEQUENCE = 99'999'999;
constexpr size_t SEQUENCE_TEXT = 19;

std::set<std::string> locks_held;

// Splits at both kinds of slash, so "a\..\b" is refused as well as "a/../b", while dots within a
// longer component, as in "a..b", are allowed.
bool stays_inside(std::string_view name)
{
    const std::vector<std::string> components = txt_split(name, "/\\");
    return !components.empty() && std::ranges::find(components, "..") == components.end();
}

File open_making_directories(const std::string& path, file_mode mode)
{
    File file = File::open(path, mode, file_access::owner);
    if (file || !pc_error_is_missing())
        return file;
    mail_make_directories(path);
    return File::open(path, mode, file_access::owner);
}

}  // namespace

std::string mail_cut_name(std::string_view name)
{
    if (name.size() <= NAME_LENGTH)
        return std::string(name);
    // "archive/old" becomes "archive", not "archive/". Cutting a name again changes nothing, so
    // callers may pass one that is already cut.
    return std::string(name.substr(0, name[NAME_LENGTH - 1] == '/' ? NAME_LENGTH - 1 : NAME_LENGTH));
}

bool mail_text_is_plain(std::string_view text)
{
    // The byte is taken as unsigned, or characters from 0x80 up could be negative and count as
    // control characters.
    return std::ranges::none_of(text, [](u8 c) { return c < ' ' || c == '\x7f'; });
}

std::string mail_spool_path(station_file directory, std::string_view name, std::string_view extension)
{
    if (!mail_text_is_plain(name) || !stays_inside(name))
        return "";
    return path_file_name(directory).append("/").append(name).append(extension);
}

std::string mail_file_path(std::string_view name)
{
    return mail_spool_path(station_file::mail_directory, mail_cut_name(name), ".txt");
}

std::string mail_lock_path(station_file directory, std::string_view name)
{
    return mail_spool_path(directory, mail_cut_name(name), ".lck");
}

void mail_make_directories(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == path.npos || slash == 0)
        return;
    const std::string_view directory = path.substr(0, slash);
    if (pc_file_info(directory))
        return;
    // Goes up until it meets a directory that exists, then makes the missing ones from the outside
    // in: for "a/b/c.txt", first "a", then "a/b". Failures show when the caller opens its file.
    mail_make_directories(directory);
    pc_make_directory(directory, file_access::owner);
    pc_sync_directory_of(directory);
}

MailLock mail_lock(station_file directory, std::string_view name)
{
    MailLock lock;
    const std::string path = mail_lock_path(directory, name);
    if (!pc_file_info(path_file_name(directory)))
        mail_make_directories(path);
    // Exclusive creation checks and takes the lock in one step, so two programs cannot both get
    // it. The handle closes at once; the file itself is the lock. Names that share their first
    // eight characters share a lock, as they share a mail file.
    if (File::open(path, file_mode::exclusive, file_access::owner)) {
        lock.path_ = path;
        locks_held.insert(path);
    }
    return lock;
}

MailLock mail_lock_patiently(std::string_view name, unsigned tries, i64 pause_ms)
{
    MailLock lock = mail_lock(station_file::mail_directory, name);
    // The first try is made above even if tries is 0, and no pause follows the last: 3 tries have
    // at most 2 pauses.
    for (unsigned tried = 1; !lock && tried < tries; ++tried) {
        proc_pause(pause_ms);
        lock = mail_lock(station_file::mail_directory, name);
    }
    return lock;
}

void mail_unlock(MailLock& lock)
{
    // An empty lock is left alone, so unlocking twice, or by hand before the destructor does, is
    // harmless.
    if (!lock)
        return;
    pc_remove_file(lock.path_);
    locks_held.erase(lock.path_);
    lock.path_.clear();
}

bool mail_is_locked(station_file directory, std::string_view name)
{
    return pc_file_info(mail_lock_path(directory, name)).has_value();
}

void mail_unlock_all()
{
    // Only locks taken by this program are listed, so those of others stay.
    for (const std::string& path : locks_held)
        pc_remove_file(path);
}

i32 mail_seq_after(i32 number)
{
    return number < 0 || number >= LAST_SEQUENCE ? 1 : number + 1;
}

// The number is written over the old one, so that neither a crash nor a full disk leaves the file empty.
i32 mail_next_seq()
{
    const std::string path = mail_spool_path(station_file::mail_queue, "sequence", ".seq");
    File file = File::open(path, file_mode::update);
    // A missing or unreadable number counts as 0, which gives 1.
    const i32 next = mail_seq_after(file ? txt_decimal(file.read_piece(SEQUENCE_TEXT).value_or("")) : 0);
    if (!file)
        file = open_making_directories(path, file_mode::write);
    // After 99999999 comes 1, which overwrites only the first digit and would leave "19999999";
    // cutting at the position after the new number prevents that. The number is returned even if
    // it could not be stored.
    if (file && file.seek(0) && file.printf("%d", next))
        file.truncate(file.tell());
    return next;
}

void mail_log(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string event = txt_vprintf(format, arguments);
    va_end(arguments);
    if (File log = open_making_directories(path_file_name(station_file::mail_log), file_mode::append))
        log.write(pc_time_text() + ' ' + event + '\n');
}

}  // namespace zav
