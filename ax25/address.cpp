#include "ax25/address.h"

#include <algorithm>

#include "kernel/text.h"

namespace zav {

namespace {

constexpr int HIGHEST_SSID = 15;

}  // namespace

std::optional<ax25_addr> ax25_call_parse(std::string_view text)
{
    const size_t dash = text.find('-');
    const std::string_view call = text.substr(0, dash);
    const int ssid = dash == std::string_view::npos ? 0 : txt_decimal(text.substr(dash + 1));
    if (text.empty() || call.size() > AX25_CALL_SIZE || ssid < 0 || ssid > HIGHEST_SSID)
        return std::nullopt;
    return ax25_addr_make(txt_upper(call), ssid);
}

std::string ax25_call_format(const ax25_addr& address)
{
    std::string text;
    for (size_t i = 0; i < AX25_CALL_SIZE; ++i) {
        const char c = static_cast<char>(address.bytes[i] >> 1);
        if (c != ' ' && c != '\0')
            text += c;
    }
    if (const int ssid = (address.bytes[AX25_CALL_SIZE] & AX25_SSID_MASK) >> 1)
        text += txt_printf("-%d", ssid);
    return text;
}

bool ax25_addr_same(const ax25_addr& a, const ax25_addr& b)
{
    return std::equal(a.bytes.begin(), a.bytes.begin() + AX25_CALL_SIZE, b.bytes.begin()) &&
           ((a.bytes[AX25_CALL_SIZE] ^ b.bytes[AX25_CALL_SIZE]) & AX25_SSID_MASK) == 0;
}

bool ax25_is_multicast(const ax25_addr& address)
{
    return std::any_of(ax25_mcast_list.begin(), ax25_mcast_list.end(),
                       [&](const ax25_addr& group) { return ax25_addr_same(group, address); });
}

ax25_addr ax25_addr_from(Bytes link_address)
{
    ax25_addr address;
    std::copy_n(link_address.begin(), std::min(link_address.size(), AX25_ADDR_SIZE), address.bytes.begin());
    return address;
}

std::string ax25_link_addr_text(Bytes link_address)
{
    return ax25_call_format(ax25_addr_from(link_address));
}

std::optional<std::vector<u8>> ax25_link_addr_scan(std::string_view text)
{
    const std::optional<ax25_addr> address = ax25_call_parse(text);
    if (!address)
        return std::nullopt;
    return std::vector<u8>(address->bytes.begin(), address->bytes.end());
}

}  // namespace zav
