// The PC's keyboard and text screen, on the host's terminal or on a pair of plain streams.
// Nothing here ever blocks: output that the host cannot take yet is kept, and at last dropped.
#pragma once

#include <optional>

#include "platform/screen.h"
#include "platform/types.h"

namespace zav {

struct console_options {
    int input = 0;  // host descriptors
    int output = 1;
    bool plain_stream = false;  // no cells, even on a terminal
};

// `interrupt` is called when keys have arrived.
void pc_console_open(const console_options& options, void (*interrupt)());
// Writes what is left and gives the terminal back as it was.
void pc_console_close();
// Gives the terminal back and no more; safe in a signal handler.
void pc_console_abandon();

// Hands the terminal to a child program, and takes it back. Meanwhile no key is read, and output is kept.
void pc_console_lend();
void pc_console_reclaim();

// True when somebody sits at a terminal. Otherwise nothing may pause for a key or throw typed keys away.
bool pc_console_interactive();

// The rows of the operator's terminal, which may be fewer than the screen's. The screen's without a terminal.
int pc_console_rows();

// The cells that the operator sees; null when output is a plain stream.
Screen* pc_screen();

// Writes at the cursor, past every session. Traces and notices for the operator go this way too.
void pc_console_write(std::string_view text);
void pc_console_printf(const char* format, ...) ZAV_PRINTF(1);
void pc_console_clear();
void pc_console_flush();
// True while the host has not taken all that was flushed, and while it is so far behind that a writer should wait.
bool pc_console_behind();
bool pc_console_congested();

// The next key, if one is waiting. A function or cursor key comes as 0 and then its scan code.
std::optional<u8> pc_con_key();

}  // namespace zav
