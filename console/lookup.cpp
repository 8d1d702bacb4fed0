#include "console/lookup.h"

#include "net/if/asy/port.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {

iface* lookup_interface(const std::string& name)
{
    iface* ifp = if_find_by_name(name);
    if (!ifp)
        sock_out_printf("Interface %s unknown\n", name.c_str());
    return ifp;
}

iface* lookup_serial_line(const std::string& name)
{
    iface* ifp = lookup_interface(name);
    if (!ifp || asy_port_of(*ifp))
        return ifp;
    sock_out_printf("Interface %s not asy port\n", name.c_str());
    return nullptr;
}

bool lookup_name_is_free(const std::string& name)
{
    if (!if_find_by_name(name))
        return true;
    sock_out_printf("Interface %s already exists\n", name.c_str());
    return false;
}

std::optional<u32> lookup_host(const std::string& name)
{
    if (const u32 address = dns_name_to_addr(name))
        return address;
    sock_out_printf("Host %s unknown\n", name.c_str());
    return std::nullopt;
}

std::optional<u32> lookup_address(const std::string& name)
{
    if (const u32 address = dns_name_to_addr(name))
        return address;
    sock_out_printf("Unknown host %s\n", name.c_str());
    return std::nullopt;
}

std::optional<ax25_path> lookup_digipeaters(std::span<const std::string> words)
{
    if (words.size() > AX25_MAX_DIGIS) {
        sock_out_string("Too many digipeaters\n");
        return std::nullopt;
    }
    ax25_path path;
    for (const std::string& word : words) {
        const std::optional<ax25_addr> digipeater = ax25_call_parse(word);
        if (!digipeater) {
            sock_out_string("Bad digipeater " + word + "\n");
            return std::nullopt;
        }
        path.add(*digipeater);
    }
    return path;
}

}  // namespace zav
