// Queue jobs: a message in NAME.txt and its envelope in NAME.wrk. A job exists once its envelope does.
// What is reported as queued is on the disk, and a job that fails leaves nothing behind. Nothing here waits.
#pragma once

#include <vector>

#include "mail/spool/address.h"
#include "mail/spool/transaction.h"
#include "platform/files.h"

namespace zav {

// One job for the SMTP client, with the whole of `message`, that stays until the transaction takes it back, and is
// logged when the transaction keeps it. Text that is not plain is refused.
bool mail_queue(MailTransaction& transaction, File& message, std::string_view host, const mail_list& recipients,
                std::string_view sender);
// One job for the router outside the program.
bool mail_rqueue(File& message, std::string_view sender, const mail_list& recipients);
// Removes both files of a job. False if it had no envelope.
bool mail_queue_remove(station_file queue, std::string_view job);

struct mail_envelope {
    std::string host;
    std::string sender;
    std::vector<std::string> recipients;
};

// The rest concerns the SMTP client's queue. The names come in the order of their numbers.
std::vector<std::string> mail_job_names();
std::string mail_job_text_path(std::string_view job);
std::string mail_job_envelope_path(std::string_view job);

std::optional<mail_envelope> mail_job_read(std::string_view job);
// Replaces the envelope in one step.
bool mail_job_write(std::string_view job, const mail_envelope& envelope);
// False if there was no such job.
bool mail_job_remove(std::string_view job);

}  // namespace zav
