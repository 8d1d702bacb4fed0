// Delivery: a copy into the mail file of each local recipient, a queue job for each other host, and the notices
// that the station writes itself. A message is the whole of an open file. Any of these may wait for the resolver.
#pragma once

#include <span>

#include "mail/spool/address.h"
#include "platform/files.h"

namespace zav {

// True once every copy is on the disk. It stops at the first that cannot be stored.
bool mail_deliver(File& message, std::string_view sender, const mail_list& recipients);

// The number of "Received: " lines in its header.
size_t mail_hop_count(File& message);

enum class mail_outcome { sent, nobody, failed };

// Delivers to one address, or to the members of its alias. A bad address is `nobody`.
mail_outcome mail_file_to(File& message, std::string_view sender, std::string address);

enum class mail_notice_kind { receipt, failure };

// Tells `address` what became of a message; a failure goes to the message's "Errors-To: " if it has one.
mail_outcome mail_notice(File& message, std::string_view address, mail_notice_kind kind,
                         std::span<const std::string> transcript = {});

}  // namespace zav
