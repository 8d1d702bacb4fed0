#include "net/inet/cmd/hosts.h"

#include "kernel/text.h"
#include "net/inet/route.h"
#include "net/transport/sock/io.h"

namespace zav {

std::optional<ip_prefix> lookup_prefix(const std::string& text, std::string_view everything)
{
    if (text == everything)
        return ip_prefix();
    const size_t slash = text.find('/');
    std::optional<i64> bits = ROUTE_HOST_BITS;
    if (slash != std::string::npos &&
        !(bits = txt_number(std::string_view(text).substr(slash + 1), 0, ROUTE_HOST_BITS))) {
        sock_out_printf("Prefix length must be 0 to %u: %s\n", ROUTE_HOST_BITS, text.c_str());
        return std::nullopt;
    }
    const std::optional<u32> address = lookup_address(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    return ip_prefix{*address, static_cast<u16>(*bits)};
}

}  // namespace zav
