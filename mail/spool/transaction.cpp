/*
 * Records each mail file's earlier length and each queued job along with their locks, so that all
 * of it can be undone together. keep() drops the records; take_back(), which the destructor also
 * calls, undoes what they list.
 */
#include "mail/spool/transaction.h"

#include <algorithm>

#include "mail/spool/mailfile.h"
#include "mail/spool/queue.h"

namespace zav {

bool MailTransaction::holds(std::string_view name) const
{
    const std::string cut = mail_cut_name(name);
    return std::ranges::any_of(files_, [&cut](const extended_file& file) { return file.name == cut; });
}

bool MailTransaction::extend(std::string_view name, const std::function<bool(File&)>& write)
{
    const std::string cut = mail_cut_name(name);
    if (!holds(cut)) {
        MailLock lock = mail_lock(station_file::mail_directory, cut);
        if (!lock)
            return false;
        // Recorded only on the first addition: if a file grows from 500 to 620 and then 700 bytes,
        // it goes back to 500.
        files_.push_back({cut, mail_file_length(cut), std::move(lock)});
    }
    return mail_file_extend(cut, write);
}

void MailTransaction::add_job(station_file queue, std::string job, MailLock lock)
{
    jobs_.push_back({queue, std::move(job), std::move(lock)});
}

void MailTransaction::then(std::function<void()> action)
{
    then_.push_back(std::move(action));
}

void MailTransaction::keep()
{
    // Clearing the records releases the locks, so the actions below can lock the same files again.
    files_.clear();
    jobs_.clear();
    for (const std::function<void()>& action : std::exchange(then_, {}))
        action();
}

void MailTransaction::take_back()
{
    then_.clear();
    // A file that cannot be cut back keeps its copy; there is nothing better to do with it.
    for (const extended_file& file : files_)
        mail_file_take_back(file.name, file.length);
    for (const queued_job& job : jobs_) {
        mail_queue_remove(job.queue, job.name);
        pc_sync_directory_of(mail_spool_path(job.queue, job.name, ".wrk"));
    }
    // Only now are the locks released, after everything has been undone.
    files_.clear();
    jobs_.clear();
}

}  // namespace zav
