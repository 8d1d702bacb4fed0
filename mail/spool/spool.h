// The spool's directories: the names of the files in them, their locks, the sequence counter and the mail log.
// A directory is station_file::mail_directory, mail_queue or router_queue, and is made when it is first needed.
#pragma once

#include <string>

#include "kernel/path.h"

namespace zav {

// The first eight characters of a user's or an area's name, less a '/' that the cut leaves at the end.
std::string mail_cut_name(std::string_view name);

// False if the text holds a control character, with which it could add a line to a file or a command to a dialogue.
bool mail_text_is_plain(std::string_view text);

// Empty, which no file call accepts, unless the name is plain and stays inside the directory.
std::string mail_spool_path(station_file directory, std::string_view name, std::string_view extension);
// The same for the mail file of a user or an area, whose name is cut.
std::string mail_file_path(std::string_view name);
std::string mail_lock_path(station_file directory, std::string_view name);

// Makes those directories above a file that are missing.
void mail_make_directories(std::string_view path);

// A lock file, for as long as this lives.
class MailLock {
public:
    MailLock() = default;
    MailLock(MailLock&& other) noexcept { path_.swap(other.path_); }
    MailLock& operator=(MailLock other) noexcept
    {
        path_.swap(other.path_);
        return *this;
    }
    ~MailLock() { mail_unlock(*this); }

    explicit operator bool() const { return !path_.empty(); }

private:
    friend MailLock mail_lock(station_file directory, std::string_view name);
    friend void mail_unlock(MailLock& lock);

    std::string path_;
};

// Never waits. The result is empty if somebody has the lock (see mail_is_locked) or the file cannot be made.
[[nodiscard]] MailLock mail_lock(station_file directory, std::string_view name);
// The same for a mail file, with up to `tries` tries that are `pause_ms` apart.
[[nodiscard]] MailLock mail_lock_patiently(std::string_view name, unsigned tries, i64 pause_ms);
void mail_unlock(MailLock& lock);
bool mail_is_locked(station_file directory, std::string_view name);

// The exit hook: an orderly end leaves no lock behind.
void mail_unlock_all();

// Numbers the station's jobs and messages, from 1 to 99999999 and round again.
i32 mail_next_seq();
i32 mail_seq_after(i32 number);

void mail_log(const char* format, ...) ZAV_PRINTF(1);

}  // namespace zav
