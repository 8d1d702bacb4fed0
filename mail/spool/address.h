// What a mail address means here: the rewrite rules, local or remote, the aliases, and the route to a host.
// Classifying and routing may wait for the resolver.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "mail/spool/settings.h"

namespace zav {

enum class mail_class { bad, local, remote };

struct mail_addr {
    std::string address;
    mail_class type = mail_class::remote;
};

// The address that was added last stands in front.
using mail_list = std::deque<mail_addr>;

inline void mail_addr_add(mail_list& list, std::string address, mail_class type)
{
    list.push_front({std::move(address), type});
}

// Nothing if no rule matches.
std::optional<std::string> mail_rewrite(std::string_view address);

// A local address loses its "@host", and "user%host" becomes "user@host".
mail_class mail_classify_addr(std::string& address);

// Adds the members of an alias, or else the name itself as a local address.
void mail_alias(mail_list& list, std::string_view name);

// Classifies an address and adds it, or the members of its alias if it is local. False if it is bad.
bool mail_add_recipient(mail_list& list, std::string& address);

// How the station names itself in mail: by its host name, or else by the address literal of `own`, or of the
// station's address when that is 0 (RFC 5321, 4.1.3).
std::string mail_host_name(u32 own = 0);

// The text after the last '@', or else the station's own name.
std::string mail_addr_host(std::string_view address);

// Where mail for a host is sent: to its mail exchanger, to itself, or else to `last_resort`. 0 for nowhere.
u32 smtpcli_route(std::string_view host, u32 last_resort = smtp_gateway);

}  // namespace zav
