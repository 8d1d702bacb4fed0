#include "apps/ftp/protocol.h"

#include <algorithm>
#include <charconv>

#include "kernel/text.h"

namespace zav {

std::optional<ftp_type> ftp_type_named(std::string_view word)
{
    switch (word.empty() ? '\0' : txt_lower(word.front())) {
    case 'a':
        return ftp_type::ascii;
    case 'b':
    case 'i':
        return ftp_type::image;
    case 'l':
        return ftp_type::logical;
    default:
        return std::nullopt;
    }
}

std::string ftp_port_text(ipsock endpoint)
{
    std::string text = addr_to_text(endpoint.address);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + txt_printf(",%d,%d", endpoint.port >> 8, endpoint.port & 0xFF);
}

std::optional<ipsock> ftpsrv_parse_port(std::string_view text)
{
    constexpr size_t field_count = 6;
    const std::vector<std::string> fields = txt_split(text, ",");
    if (fields.size() != field_count)
        return std::nullopt;
    u64 bytes = 0;
    for (const std::string& field : fields) {
        const std::string_view digits = txt_trim(field);
        const char* end = digits.data() + digits.size();
        u8 byte = 0;
        const std::from_chars_result read = std::from_chars(digits.data(), end, byte);
        if (read.ec != std::errc() || read.ptr != end)
            return std::nullopt;
        bytes = bytes << 8 | byte;
    }
    return ipsock{static_cast<u32>(bytes >> 16), static_cast<u16>(bytes)};
}

}  // namespace zav
