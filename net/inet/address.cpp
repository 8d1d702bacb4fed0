#include "net/inet/address.h"

#include <algorithm>

#include "kernel/text.h"

namespace zav {

namespace {

struct service {
    u16 port;
    const char* name;
};

constexpr service SERVICES[] = {
    {7, "echo"},    {9, "discard"},   {20, "ftpd"},      {21, "ftp"},     {23, "telnet"}, {25, "smtp"},
    {53, "domain"}, {67, "bootps"},   {68, "bootpc"},    {69, "tftpd"},   {79, "finger"}, {87, "ttylink"},
    {109, "pop2"},  {110, "pop3"},    {119, "nntp"},     {513, "rlogin"}, {515, "lpd"},   {520, "rip"},
    {525, "timed"}, {1234, "remote"}, {3600, "convers"},
};

}  // namespace

std::string addr_to_text(u32 address)
{
    return txt_printf("%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
}

u32 addr_from_text(std::string_view text)
{
    u32 address = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const size_t digits = text.find_first_of("0123456789");
        if (digits == std::string_view::npos)
            break;
        address |= u32{static_cast<u16>(txt_decimal(text.substr(digits)))} << shift;
        const size_t dot = text.find('.', digits);
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return address;
}

std::string addr_endpoint_text(ipsock endpoint)
{
    const auto* known = std::ranges::find(SERVICES, endpoint.port, &service::port);
    return addr_to_text(endpoint.address) + ':' +
           (known != std::end(SERVICES) ? known->name : std::to_string(endpoint.port));
}

}  // namespace zav
