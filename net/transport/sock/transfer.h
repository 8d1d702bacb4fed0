// Whole files through sockets: as they are, as lines in the socket's end-of-line sequence, or as FTP's ASCII text.
// The caller opens and closes both ends. The socket is left in the mode of the transfer.
#pragma once

#include "net/transport/sock/socket.h"
#include "platform/files.h"

namespace zav {

// How a file's bytes travel.
enum class transfer_form {
    binary,  // as they are
    // A newline goes as the socket's end-of-line sequence; coming in, any form of that ends a line.
    lines,
    // A newline goes as CR LF (RFC 959, 3.1.1.1) and every other byte, a CR too, as itself. Coming in, CR LF is a
    // newline, CR NUL a CR (RFC 854) and any other CR itself, so that a file comes back byte for byte.
    crlf_text,
};

// What the running process's output shows for every thousand bytes. Any but `none` ends with a newline.
enum class transfer_progress { none, hash_marks, byte_count, newline_only };

// Gives up a transfer when a wait for the peer moves nothing in `patience_ms`; 0 waits for ever.
struct transfer_options {
    transfer_progress progress = transfer_progress::none;
    i64 patience_ms = 0;
};

// These give the number of the file's bytes, or nothing if the socket or the file failed; File::failed tells which,
// and after a socket's failure sock_errno tells why (SOCK_TIMED_OUT when patience ran out).
std::optional<u64> sock_file_send(File& file, Socket s, transfer_form form, transfer_options options = {});
// Without a file the data goes to the running process's output.
std::optional<u64> sock_file_recv(File* file, Socket s, transfer_form form, transfer_options options = {});

// True if one of the first 512 bytes has its top bit set. The file is left at its start.
bool sock_file_binary(File& file);

}  // namespace zav
