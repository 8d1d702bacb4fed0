// The keyboard process: it expands function keys, watches for the way back to the console, and feeds the editor.
// Keys that it has not read yet wait with the host, so none is lost.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

// Like F10, it returns to the console. 0: there is none.
extern char console_escape;

// What a function key types, which may be nothing. Null for a scan code that is no function key.
std::optional<std::string>* fkey_value(u8 scan_code);

// The interrupt by which the platform says that keys have arrived.
void pc_kbd_poll();

// Has the keys read again, before any that were typed after them.
void keyboard_put_back(std::string_view keys);

[[noreturn]] void keyboard_process();

}  // namespace zav
