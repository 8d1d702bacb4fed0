#include "apps/ftp/client.h"

#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

void ftpcli_send(const ftpcli_block& ftp, const std::string& command)
{
    sock_put_string(ftp.sp.network, command + '\n');
}

int ftpcli_read_reply(const ftpcli_block& ftp, int minimum)
{
    constexpr size_t longest_line = 255;
    constexpr size_t code_digits = 3;
    sock_flush_out(ftp.sp.network);
    while (const std::optional<sock_line> line = sock_read_whole_line(ftp.sp.network, longest_line)) {
        const std::string& text = line->text;
        const int code = !text.empty() && txt_is_digit(text.front()) ? txt_decimal(text) : 0;
        if (code >= FTP_REFUSED || ftp.verbose >= FTP_SHOW_REPLIES)
            sock_out_string(text + '\n');
        const bool continued = text.size() > code_digits && text[code_digits] == '-';
        if (!continued && code >= minimum)
            return code;
    }
    return FTP_NO_REPLY;
}

int ftpcli_ask(const ftpcli_block& ftp, const std::string& command)
{
    ftpcli_send(ftp, command);
    return ftpcli_read_reply(ftp);
}

}  // namespace zav
