// One message on its way to several mail files and queue jobs: it is kept in all of them, or in none, so that a
// sender told to try again later does not hand the same copies over twice.
#pragma once

#include <functional>
#include <vector>

#include "mail/spool/spool.h"
#include "platform/files.h"

namespace zav {

// Every lock that it takes stays held until the end, so that nobody reads or adds to a file whose addition may yet be
// taken back, and no queue run takes a job that may yet be removed. What is neither kept nor taken back by the end
// is taken back.
class MailTransaction {
public:
    MailTransaction() = default;
    MailTransaction(const MailTransaction&) = delete;
    MailTransaction& operator=(const MailTransaction&) = delete;
    ~MailTransaction() { take_back(); }

    // True if this holds the lock of the mail file already.
    bool holds(std::string_view name) const;
    // Adds what `write` writes to a mail file, as mail_file_extend does, taking its lock unless it is held already.
    // False if the lock is somebody else's, or the addition failed.
    bool extend(std::string_view name, const std::function<bool(File&)>& write);
    // A queue job that the caller has written in full under `lock`.
    void add_job(station_file queue, std::string job, MailLock lock);
    // What to do once everything is kept and the locks are given up: telling of it, and what may deliver again.
    void then(std::function<void()> action);

    // Keeps every addition and job, gives up the locks, then does what was left for then.
    void keep();
    // Cuts every mail file back to its length from before, removes every job, and gives up the locks.
    void take_back();

private:
    struct extended_file {
        std::string name;
        std::optional<i64> length;  // none for a file that did not exist
        MailLock lock;
    };
    struct queued_job {
        station_file queue;
        std::string name;
        MailLock lock;
    };

    std::vector<extended_file> files_;
    std::vector<queued_job> jobs_;
    std::vector<std::function<void()>> then_;
};

}  // namespace zav
