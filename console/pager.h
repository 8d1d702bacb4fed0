// Shows a text a page at a time, in a session of its own.
// The running process becomes that session's owner, so it must be a process started for the purpose.
#pragma once

#include "platform/files.h"

namespace zav {

// 0 when it was shown, 1 for a file that is not open (the operator is told), -1 when no session is free.
int console_page(const std::string& name, File text);

}  // namespace zav
