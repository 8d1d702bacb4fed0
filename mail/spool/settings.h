// The settings of the `smtp` command that delivery and routing read.
// Those that concern only the queue run are beside it.
#pragma once

#include "platform/types.h"

namespace zav {

enum class mail_mode {
    route,
    queue,  // everything goes to a router outside the program
};

inline mail_mode smtp_mode = mail_mode::route;
inline u16 smtp_trace = 0;
inline bool smtp_quiet = false;
inline bool smtp_usemx = false;
inline u32 smtp_gateway = 0;

// The lowest settings of smtp_trace that show each thing.
enum : u16 {
    SMTP_TRACE_DIALOGUE = 1,
    SMTP_TRACE_JOBS = 2,
    SMTP_TRACE_RUNS = 6,
    SMTP_TRACE_ROUTES = 7,
};

}  // namespace zav
