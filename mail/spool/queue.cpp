/*
 * Stores outgoing messages as pairs of files and reads, changes and removes those pairs. Both ways
 * of queuing go through store_job, which finds a free number, locks it, writes and syncs the text,
 * and only then writes the envelope that makes the job exist. The lock passes to a
 * MailTransaction, which removes the job again unless it is kept. mail_queue leaves that decision
 * to its caller, while mail_rqueue uses a transaction of its own and keeps it at once.
 */
#include "mail/spool/queue.h"

#include <algorithm>

#include "mail/spool/lines.h"
#include "mail/spool/spool.h"

namespace zav {
namespace {

constexpr std::string_view TEXT = ".txt";
constexpr std::string_view ENVELOPE = ".wrk";

bool write_envelope(const std::string& path, std::span<const std::string> lines)
{
    // Each item takes one line, so a newline within an address would turn into another recipient.
    // All are checked before anything is written, so a refusal leaves an existing envelope alone.
    if (!std::ranges::all_of(lines, mail_text_is_plain))
        return false;
    FileReplacement replacement(path, file_access::owner);
    if (!replacement)
        return false;
    for (const std::string& line : lines)
        replacement.file().write(line + '\n');
    return replacement.commit();
}

// Host, sender, then one recipient to a line: mail_job_read depends on this order.
std::vector<std::string> envelope_lines(const mail_envelope& envelope)
{
    std::vector<std::string> lines{envelope.host, envelope.sender};
    lines.insert(lines.end(), envelope.recipients.begin(), envelope.recipients.end());
    return lines;
}

bool name_is_taken(station_file queue, const std::string& job)
{
    // A text without an envelope counts as taken too. A crash between the two writes can leave
    // one, and the exclusive open in store_job would fail on it.
    return pc_file_info(mail_spool_path(queue, job, TEXT)) || pc_file_info(mail_spool_path(queue, job, ENVELOPE)) ||
           mail_is_locked(queue, job);
}

// The counter can fall behind the queue: its file may have been lost, or be unwritable.
std::string unused_name(station_file queue)
{
    i32 number = mail_next_seq();
    // With a counter that cannot be written, mail_next_seq() keeps giving the same number, say 42.
    // If 42 is taken, the larger of 42 and 43 is tried, then 44, so the search still moves on.
    // After the last number it starts again from whatever the counter gives.
    while (name_is_taken(queue, std::to_string(number)))
        number = std::max(mail_next_seq(), mail_seq_after(number));
    return std::to_string(number);
}

// Gives the job's name. The job stays locked until the transaction ends.
std::optional<std::string> store_job(MailTransaction& transaction, station_file queue, File& message,
                                     std::span<const std::string> envelope)
{
    const std::string job = unused_name(queue);
    MailLock lock = mail_lock(queue, job);
    if (!lock)
        return std::nullopt;
    // If this fails, nothing is removed, since a file that is already there was not made by this
    // call.
    File text = File::open(mail_spool_path(queue, job, TEXT), file_mode::exclusive, file_access::owner);
    if (!text)
        return std::nullopt;
    // The order matters: the text is complete and synced before the envelope appears, so a crash
    // cannot leave an envelope that points to half a message.
    if (message.seek(0) && mail_copy_rest(message, text) && text.sync() &&
        write_envelope(mail_spool_path(queue, job, ENVELOPE), envelope)) {
        transaction.add_job(queue, job, std::move(lock));
        return job;
    }
    // Runs while the lock is still held; it is released on return.
    mail_queue_remove(queue, job);
    return std::nullopt;
}

}  // namespace

bool mail_queue(MailTransaction& transaction, File& message, std::string_view host, const mail_list& recipients,
                std::string_view sender)
{
    mail_envelope envelope{std::string(host), std::string(sender)};
    for (const mail_addr& recipient : recipients)
        envelope.recipients.push_back(recipient.address);
    const std::optional<std::string> job =
        store_job(transaction, station_file::mail_queue, message, envelope_lines(envelope));
    if (!job)
        return false;
    // The log line waits for keep(), so a job that is taken back is never logged as queued. The
    // lambda holds copies, because it runs after this function has returned.
    transaction.then([job = *job, envelope] {
        for (const std::string& recipient : envelope.recipients)
            mail_log("queue job %s To: %s From: %s", job.c_str(), recipient.c_str(), envelope.sender.c_str());
    });
    return true;
}

bool mail_rqueue(File& message, std::string_view sender, const mail_list& recipients)
{
    // This envelope differs from the other queue's: it has no host, and its lines are labelled
    // "From: " and "To: ", so mail_job_read does not fit it.
    std::vector<std::string> envelope{"From: " + std::string(sender)};
    for (const mail_addr& recipient : recipients)
        envelope.push_back("To: " + recipient.address);
    MailTransaction transaction;
    const std::optional<std::string> job = store_job(transaction, station_file::router_queue, message, envelope);
    if (!job)
        return false;
    transaction.keep();
    mail_log("rqueue job %s %s", job->c_str(), envelope.front().c_str());
    return true;
}

bool mail_queue_remove(station_file queue, std::string_view job)
{
    // The envelope goes first, as it is what makes the job exist. Stopping between the two
    // removals leaves a stray text but no job without its message.
    const bool existed = pc_remove_file(mail_spool_path(queue, job, ENVELOPE));
    pc_remove_file(mail_spool_path(queue, job, TEXT));
    return existed;
}

std::vector<std::string> mail_job_names()
{
    std::vector<std::string> names;
    // The last four characters are cut off unseen, so the search must find only names that end in
    // ".wrk".
    for (const file_info& file : pc_find_files(path_file_name(station_file::mail_jobs)))
        names.push_back(file.name.substr(0, file.name.size() - ENVELOPE.size()));
    // Numbers have no leading zeros, so a shorter name is a smaller number: "9" comes before "10".
    // Names of equal length stay in the order in which pc_find_files gave them.
    std::ranges::stable_sort(names, {}, &std::string::size);
    return names;
}

std::string mail_job_text_path(std::string_view job)
{
    return mail_spool_path(station_file::mail_queue, job, TEXT);
}

std::string mail_job_envelope_path(std::string_view job)
{
    return mail_spool_path(station_file::mail_queue, job, ENVELOPE);
}

std::optional<mail_envelope> mail_job_read(std::string_view job)
{
    File file = File::open(mail_job_envelope_path(job), file_mode::read);
    if (!file)
        return std::nullopt;
    // Braces evaluate their items from left to right, so the first line becomes the host and the
    // second the sender. A missing line gives an empty string.
    mail_envelope envelope{file.read_line().value_or(""), file.read_line().value_or("")};
    while (std::optional<std::string> recipient = file.read_line())
        envelope.recipients.push_back(std::move(*recipient));
    // Without this check a read error would look like the end of the list, and the remaining
    // recipients would be lost unnoticed.
    if (file.failed())
        return std::nullopt;
    return envelope;
}

bool mail_job_write(std::string_view job, const mail_envelope& envelope)
{
    return write_envelope(mail_job_envelope_path(job), envelope_lines(envelope));
}

bool mail_job_remove(std::string_view job)
{
    return mail_queue_remove(station_file::mail_queue, job);
}

}  // namespace zav
