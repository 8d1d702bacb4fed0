#include "net/inet/cmd/hosts.h"

#include "kernel/text.h"
#include "net/inet/route.h"

namespace zav {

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
