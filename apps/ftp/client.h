// The FTP client's record, and its side of the control connection.
// Commands gather in the socket and leave when the client next waits for a reply.
#pragma once

#include "apps/ftp/protocol.h"
#include "console/session.h"

namespace zav {

// Reply codes. Those from FTP_REFUSED on are always shown.
enum : int {
    FTP_NO_REPLY = -1,  // the connection has ended
    FTP_PRELIMINARY = 100,
    FTP_COMPLETE = 200,
    FTP_SERVICE_READY = 220,
    FTP_INTERMEDIATE = 300,
    FTP_NEED_PASSWORD = 331,
    FTP_REFUSED = 400,
};

// Each level of verbosity adds to those below it, but the byte count takes the place of the hash marks.
enum : u16 { FTP_SHOW_REPORTS = 1, FTP_SHOW_REPLIES = 2, FTP_SHOW_HASH_MARKS = 3, FTP_SHOW_BYTE_COUNT = 4 };

enum class ftp_state { idle, sending, receiving };

// The control and data connections are the session's `network` and `data`.
struct ftpcli_block : Record {
    explicit ftpcli_block(session& owner) : sp(owner) {}

    session& sp;
    ftp_state state = ftp_state::idle;
    u16 verbose = FTP_SHOW_REPLIES;
    bool batch = false;  // TYPE, PORT and the transfer command go out together
    bool abort = false;
    ftp_type type = ftp_type::ascii;
    ftp_type typesent = ftp_type::ascii;  // what the server has agreed to
    u16 bytesize = 0;
    std::optional<std::string> password;  // from the login file, used once
};

void ftpcli_send(const ftpcli_block& ftp, const std::string& command);

// Reads to the end of a reply whose code is at least `minimum`, and gives that code.
int ftpcli_read_reply(const ftpcli_block& ftp, int minimum = FTP_COMPLETE);

// Sends a command and reads its reply.
int ftpcli_ask(const ftpcli_block& ftp, const std::string& command);

}  // namespace zav
