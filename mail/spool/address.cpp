#include "mail/spool/address.h"

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/spool/spool.h"
#include "net/if/iface.h"
#include "net/inet/address.h"
#include "net/inet/ip.h"
#include "net/transport/dns/resolver.h"
#include "platform/console.h"

namespace zav {
namespace {

constexpr std::string_view ALIAS_SEPARATORS = " \t,";

// An address at this station, without its host.
mail_class classify_here(std::string& address)
{
    if (smtp_mode == mail_mode::queue)
        return mail_class::local;
    if (const size_t percent = address.rfind('%'); percent != address.npos) {
        address[percent] = '@';
        return smtpcli_route(address.substr(percent + 1)) ? mail_class::remote : mail_class::bad;
    }
    const bool nameless = address.empty() || address.starts_with('@');
    return nameless || path_bad_char(address) ? mail_class::bad : mail_class::local;
}

void add_member(mail_list& list, const std::string& member)
{
    mail_addr_add(list, member, member.find('@') == member.npos ? mail_class::local : mail_class::remote);
}

void add_members(mail_list& list, std::string_view text)
{
    for (const std::string& word : txt_split(text, ALIAS_SEPARATORS)) {
        if (word.starts_with('#'))
            return;
        add_member(list, word);
    }
}

void add_from_alias_file(mail_list& list, File& aliases, std::string_view name)
{
    bool found = false;
    while (const std::optional<std::string> line = aliases.read_line()) {
        if (line->empty() || line->starts_with('#'))
            continue;
        const std::string_view text = *line;
        const std::string_view entry = text.substr(0, text.find_first_of(ALIAS_SEPARATORS));
        const bool starts_entry = !txt_is_blank(text[0]);
        if (starts_entry && found)
            return;
        found = found || (starts_entry && entry == name);
        if (found)
            add_members(list, text.substr(entry.size()));
    }
}

// In a mailbox record, "user.host." stands for user@host.
void add_from_resolver(mail_list& list, std::string_view name)
{
    for (const dns_rr& record : dns_mailbox_lookup(name)) {
        if (!record.has_data)
            continue;
        std::string member = record.target;
        if (member.ends_with('.'))
            member.pop_back();
        if (const size_t dot = member.find('.'); dot != member.npos && member.find('@') == member.npos)
            member[dot] = '@';
        add_member(list, member);
    }
}

void trace_route(const char* step, std::string_view value)
{
    if (smtp_trace >= SMTP_TRACE_ROUTES)
        pc_console_printf("%s = %s\n", step, std::string(value).c_str());
}

}  // namespace

mail_class mail_classify_addr(std::string& address)
{
    if (address.starts_with('!') || !mail_text_is_plain(address))
        return mail_class::bad;
    const size_t at = address.rfind('@');
    if (at == address.npos)
        return classify_here(address);

    const std::string host = address.substr(at + 1);
    if (host_name.empty() || !txt_equal_nocase(host, host_name)) {
        const u32 route = smtpcli_route(host);
        if (route == 0)
            return smtp_mode == mail_mode::queue ? mail_class::remote : mail_class::bad;
        if (!if_by_addr(route))
            return mail_class::remote;
    }
    address.resize(at);
    return classify_here(address);
}

void mail_alias(mail_list& list, std::string_view name)
{
    const size_t before = list.size();
    if (File aliases = File::open(path_file_name(station_file::aliases), file_mode::read))
        add_from_alias_file(list, aliases, name);
    else
        add_from_resolver(list, name);
    if (list.size() == before)
        mail_addr_add(list, std::string(name), mail_class::local);
}

bool mail_add_recipient(mail_list& list, std::string& address)
{
    const mail_class type = mail_classify_addr(address);
    if (type == mail_class::local)
        mail_alias(list, address);
    else if (type == mail_class::remote)
        mail_addr_add(list, address, type);
    return type != mail_class::bad;
}

std::string mail_host_name(u32 own)
{
    if (!host_name.empty())
        return host_name;
    return '[' + addr_to_text(own != 0 ? own : ip_host_addr) + ']';
}

std::string mail_addr_host(std::string_view address)
{
    const size_t at = address.rfind('@');
    return at == address.npos ? host_name : std::string(address.substr(at + 1));
}

u32 smtpcli_route(std::string_view host, u32 last_resort)
{
    trace_route("MX lookup for", host);
    u32 route = 0;
    if (smtp_usemx) {
        route = dns_mail_exchanger(host);
        trace_route("MX lookup returned", addr_to_text(route));
    }
    if (route == 0)
        route = dns_name_to_addr(host);
    if (route == 0)
        route = last_resort;
    trace_route("Mailroute returned", addr_to_text(route));
    return route;
}

}  // namespace zav
