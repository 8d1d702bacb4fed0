// A message that is being entered: where it goes, as a send command or the message it answers tells, and its header.
// No address in a draft holds a control character or a '>', so none can add a line or pass for another address.
#pragma once

#include "console/parser.h"
#include "mail/mailbox/session.h"
#include "mail/spool/address.h"

namespace zav {

// Texts that were not given are empty.
struct mbx_draft {
    std::string to;
    std::string given_to;  // as the sender wrote it, if a rewrite rule has changed it
    std::string from;      // the author, where the caller passes on somebody else's message
    std::string bid;       // the bulletin id, without its '$'
    char type = ' ';       // 'P' private, 'B' bulletin, 'T' traffic and so on
    mail_list cc;
    std::string subject;
    std::string in_reply_to;  // a whole header line
};

// Reads "name [@ host] [< from] [$bid]". Nothing if the words are anything else.
std::optional<mbx_draft> mbx_parse_send(Args words);

// A reply to the area's current message, and to all who got that.
mbx_draft area_reply_setup(mail_area& area);

std::string mbx_sender(const mbx& m, const mbx_draft& draft);
// The "Cc: " line, folded. Empty for an empty list.
std::string mbx_cc_text(const mail_list& cc);
// With the empty line that ends them.
bool mbx_write_headers(const mbx& m, const mbx_draft& draft, File& message);

}  // namespace zav
