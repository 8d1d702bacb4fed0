// What a caller types: lines without their telnet commands, the text of a message or file, and single keys.
// What is waiting on the running process's output is sent before any of these waits for him.
#pragma once

#include "mail/mailbox/session.h"

namespace zav {

constexpr size_t MBX_LINE_LENGTH = 127;

// One line without its end, cut to `most` characters; the rest of it is dropped. A last line needs no end.
// Nothing at the end of the input, or when `escape` is typed.
std::optional<std::string> mbx_read_line(Socket s, size_t most = MBX_LINE_LENGTH,
                                         std::optional<char> escape = std::nullopt);

constexpr const char* MBX_HOW_TO_END = "Terminate with /EX or ^Z in first column (^A aborts):\n";

enum class mbx_text_end { finished, aborted, cut_off };

// Stores lines, folded after `most` characters, until one ends the text in one of those ways.
// It reads to the end even when the file has failed, which is for the caller to check.
mbx_text_end mbx_read_text(const mbx& m, File& file, size_t most);

// Shows a prompt until a key is pressed. Nothing at the end of the input.
std::optional<char> mbx_pause(Socket s, std::string_view prompt);

// Says that the mailbox echoes what is typed, or that it no longer does; a telnet client then stops or starts
// echoing by itself. Every other option that a telnet client asks for is refused as it is read.
void mbx_telnet_echo(Socket s, bool on);

// Throws away what has been typed ahead.
void mbx_drop_input(Socket s);

// The line that tells the caller his escape character.
std::string mbx_escape_text(const mbx& m);

}  // namespace zav
