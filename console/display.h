// The display process, which paints the current session's output, and the screens of the other sessions.
// In a split session output fills the upper rows, and the line being typed the last two.
#pragma once

#include "console/session.h"

namespace zav {

extern Handle<proc> display_proc;

[[noreturn]] void display_process();

// Shows at once, without paging, what the session has written and nobody has seen yet.
void display_rest(session& sp);

// Saves the screen for `from`, unless that is null, and brings back the one of `to`.
void pc_screen_swap(session* from, session& to);

// False when output is a plain stream, where no screen can be split.
bool display_is_split(const session& sp);
// Adds to the input window of a split session, or starts it afresh.
void display_input(session& sp, std::string_view text);
void display_input_afresh(session& sp, std::string_view text);

}  // namespace zav
