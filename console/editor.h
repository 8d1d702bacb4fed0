// The line editor, through which every key passes on its way to the current session.
// It erases by character, word and line, shows the line again, and recalls the one before.
#pragma once

#include <optional>
#include <string>

#include "console/session.h"

namespace zav {

// What the session is to read, once there is something: a finished line, or in raw mode the key itself.
std::optional<std::string> console_edit(session& sp, char key);

}  // namespace zav
