// What the FTP client and server (RFC 959) have in common: ports, transfer types, and the address in a PORT command.
// Data connections are always made by the server.
#pragma once

#include <optional>
#include <string>

#include "net/transport/sock/socket.h"
#include "net/transport/sock/transfer.h"

namespace zav {

constexpr u16 FTP_DATA_PORT = 20;
constexpr u16 FTP_CONTROL_PORT = 21;

enum class ftp_type { ascii, image, logical };

// By its first letter, in either case; 'b' for binary is taken as image.
std::optional<ftp_type> ftp_type_named(std::string_view word);

inline transfer_form ftp_transfer_form(ftp_type type)
{
    return type == ftp_type::ascii ? transfer_form::crlf_text : transfer_form::binary;
}

// "h1,h2,h3,h4,p1,p2", the most significant bytes first.
std::string ftp_port_text(ipsock endpoint);
std::optional<ipsock> ftpsrv_parse_port(std::string_view text);

}  // namespace zav
