#include "ax25/address.h"

#include <algorithm>

#include "kernel/text.h"

namespace zav {

namespace {

constexpr u8 RESERVED_BITS = 0x60;
constexpr int HIGHEST_SSID = 15;

}  // namespace

std::optional<ax25_addr> ax25_call_parse(std::string_view text)
{
    const size_t dash = text.find('-');
    const std::string_view call = text.substr(0, dash);
    const int ssid = dash == std::string_view::npos ? 0 : txt_decimal(text.substr(dash + 1));
    if (text.empty() || call.size() > AX25_CALL_SIZE || ssid < 0 || ssid > HIGHEST_SSID)
        return std::nullopt;

    ax25_addr address;
    for (size_t i = 0; i < AX25_CALL_SIZE; ++i)
        address.bytes[i] = static_cast<u8>(static_cast<u8>(i < call.size() ? txt_upper(call[i]) : ' ') << 1);
    address.bytes[AX25_CALL_SIZE] = static_cast<u8>(RESERVED_BITS | ssid << 1);
    return address;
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

}  // namespace zav
