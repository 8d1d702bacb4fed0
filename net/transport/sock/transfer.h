// Whole files through sockets, as text with the socket's end-of-line sequence or as they are.
// The caller opens and closes both ends. The socket is left in the mode of the transfer.
#pragma once

#include "net/transport/sock/socket.h"
#include "platform/files.h"

namespace zav {

// What the running process's output shows for every thousand bytes. Any but `none` ends with a newline.
enum class transfer_progress { none, hash_marks, byte_count, newline_only };

// These give the number of bytes, or nothing if the socket or the file failed; File::failed tells which.
std::optional<u64> sock_file_send(File& file, Socket s, sock_mode mode,
                                  transfer_progress progress = transfer_progress::none);
// Without a file the data goes to the running process's output.
std::optional<u64> sock_file_recv(File* file, Socket s, sock_mode mode,
                                  transfer_progress progress = transfer_progress::none);

// True if one of the first 512 bytes has its top bit set. The file is left at its start.
bool sock_file_binary(File& file);

}  // namespace zav
