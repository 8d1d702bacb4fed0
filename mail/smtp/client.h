// The SMTP client: one connection that carries all the jobs for one destination address.
// A recipient leaves a job once it has the message, or once the sender has been told that it never will.
#pragma once

#include <string>

#include "kernel/list.h"
#include "mail/spool/spool.h"

namespace zav {

struct smtp_job : Record {
    std::string name;
    MailLock lock;
};

struct smtpcli : Record {
    u32 destination = 0;
    std::string host;  // as its first job names it
    List<smtp_job> jobs;
    bool busy = false;  // its process has been started, and it takes no more jobs
};

inline bool smtp_batch = false;

// The record has at least one job. They are taken off it as they are done with.
void smtp_send(smtpcli& client);

}  // namespace zav
