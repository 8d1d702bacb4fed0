// The resolver: names to addresses and back, from the memory cache, else the cache file, else the name servers.
// A lookup may wait long. In a process that must not block, no server is asked.
#pragma once

#include <optional>
#include <string>

#include "net/transport/dns/record.h"

namespace zav {

// True for a text of nothing but digits, dots and brackets, the empty one too.
bool dns_is_dotted(std::string_view text);

// The address of a host name or a dotted text; 0 if it is unknown.
u32 dns_name_to_addr(std::string_view text);
// Without the final dot; the short form is the first label alone.
std::optional<std::string> dns_addr_to_name(u32 address, bool short_form = false);
// The address of the best mail exchanger that resolves; 0 if there is none.
u32 dns_mail_exchanger(std::string_view domain);

// The absolute name, with the default suffix where the name looks incomplete. A dotted text is only normalised.
std::string dns_qualify_name(std::string_view text);

// In the lists below, a record without data is a negative answer.

// The records that answer any of the questions; only the first is put to the servers. When they are silent, expired
// records are given: a stale answer beats none.
dns_records dns_find_rr(const dns_records& questions);
// The records of one type for a name, or for the name that it is an alias of.
dns_records dns_find_chase(std::string_view name, u16 type);
// The PTR records of the address, and the A records that hold it.
dns_records dns_inverse_lookup(u32 address);
// The MB, MG and MR records of the name, each with a mailbox as its target, which may lack the final dot.
// No server is asked.
dns_records dns_mailbox_lookup(std::string_view name);

}  // namespace zav
