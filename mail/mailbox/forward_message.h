// A stored message as another BBS gets it: the S line that offers it, and its text behind an R: line.
// Nothing in a message can end the text early or reach the peer as a command.
#pragma once

#include "mail/mailbox/session.h"

namespace zav {

// What the header says. An address or id that is missing is empty.
struct fwd_message {
    size_t number = 0;
    bool is_public = false;
    char type = ' ';
    std::string sender;
    std::string to;
    std::string bid;
    std::string subject;
    std::string received;  // the first "Received: " line, with its continuation
};

// Nothing unless this message of the current area is due to go to the session's BBS.
std::optional<fwd_message> fwd_examine(mbx& m, size_t number, bool is_public, std::string_view destination = "");

// The S line, without its newline.
std::string fwd_make_cmd(const mbx& m, const fwd_message& message, std::string_view destination);

// A line that holds text from a message, in a form that the peer can take only as one line of data.
bool fwd_send_line(Socket s, const std::string& line);

// Everything from the subject to "/EX". After false the peer must be left with the text unfinished.
bool fwd_send_msg(mbx& m, const fwd_message& message);

}  // namespace zav
