// The log file: one time-stamped line for each event. Writing to it never waits and never fails visibly.
// An entry about a connection is written with the log_write that takes a socket.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

void log_write(const char* format, ...) ZAV_PRINTF(1);

// `peer` may be empty. Control characters are written as '?', so that no peer can forge an entry.
void log_entry(std::string_view peer, std::string_view message);

bool log_open(const std::string& name);
void log_close();
// Empty while logging is off.
const std::string& log_file_name();

}  // namespace zav
