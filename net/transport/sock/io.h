// Characters, lines and formatted text on a socket, with the socket's own end-of-line sequence.
// Output is gathered until the flush character. Any of these calls may wait, a print too.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

// False if the text could not be written.
bool sock_put_char(Socket s, char c);
bool sock_put_string(Socket s, std::string_view text);
bool sock_printf(Socket s, const char* format, ...) ZAV_PRINTF(2);
bool sock_flush_out(Socket s);

// The same on the running process's output.
bool sock_out_char(char c);
bool sock_out_string(std::string_view text);
bool sock_out_printf(const char* format, ...) ZAV_PRINTF(1);

// The bytes as they are, at once.
bool sock_send_data(Socket s, Bytes data);
bool sock_send_data_to(Socket s, Bytes data, const sock_addr& to);

// Nothing at the end of the stream or on an error. After a line end that was read, an LF or NUL is its rest.
std::optional<u8> sock_get_byte(Socket s);
// In ascii mode the first byte of the end-of-line sequence reads as '\n' at once. When the sequence is longer, an LF
// or NUL that comes next is taken for the rest of it and dropped.
std::optional<char> sock_get_char(Socket s);

// Up to and including the next newline, but `most` characters at the most: a longer line comes in pieces.
// Nothing if the stream ends or fails first; what had been read is then left in `unfinished`.
std::optional<std::string> sock_read_line(Socket s, size_t most, std::string* unfinished = nullptr);

struct sock_line {
    std::string text;  // without its LF or CR LF
    bool cut = false;  // it was longer, and the rest has been read and dropped
};

// One whole line, for commands and replies: the tail of a long one is never taken for the next.
std::optional<sock_line> sock_read_whole_line(Socket s, size_t most);

// One datagram, or what has arrived of a stream, cut to `most` bytes. Nothing on an error.
std::optional<std::string> sock_recv_data(Socket s, size_t most, sock_addr* from = nullptr);

// True once the peer has ended the stream, or the connection has gone. It does not wait, and what has arrived is
// kept to be read as if it had only now come.
bool sock_peer_ended(Socket s);

// For a wait on something other than the peer, such as a name server, which nobody would be left to take the answer
// from: once the peer has ended the stream or the connection has gone, every wait of the running process fails as
// a session reset makes it fail, for as long as the companion process that this gives lasts. Not for what must be
// finished once begun, such as storing a message. Null when memory is short.
OwnedProc sock_watch_peer(Socket s);

// A CR that was read as it is has ended a line: an LF or NUL that comes next, however late, goes with it.
void sock_line_ended(Socket s);

void sock_eol_set(sock* s, std::string_view sequence);
// On, each byte 255 of the text written to the socket goes out twice (RFC 854), whatever its mode. Data sent as it
// is, such as the telnet commands themselves, is left alone.
void sock_telnet_text_set(sock* s, bool on);
// These two give the previous setting. Changing the mode flushes first.
sock_mode sock_mode_set(Socket s, sock_mode mode);
std::optional<char> sock_flushchar_set(sock* s, std::optional<char> c);

}  // namespace zav
