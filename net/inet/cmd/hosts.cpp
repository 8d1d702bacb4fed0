#include "net/inet/cmd/hosts.h"

#include "kernel/text.h"
#include "net/inet/route.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {

std::optional<u32> lookup_address(const std::string& name)
{
    if (const u32 address = dns_name_to_addr(name))
        return address;
    sock_out_printf("Unknown host %s\n", name.c_str());
    return std::nullopt;
}

std::optional<ip_prefix> lookup_prefix(const std::string& text, std::string_view everything)
{
    if (text == everything)
        return ip_prefix();
    const size_t slash = text.find('/');
    const std::optional<u32> address = lookup_address(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    if (slash == std::string::npos)
        return ip_prefix{*address, ROUTE_HOST_BITS};
    return ip_prefix{*address, static_cast<u16>(txt_decimal(text.substr(slash + 1)))};
}

}  // namespace zav
