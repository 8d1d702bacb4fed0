// The telnet commands and options that the station knows (RFC 854, 856, 857 and 858).
// The terminal client and the mailbox both speak them.
#pragma once

#include "net/transport/sock/io.h"

namespace zav {

constexpr u16 TELNET_PORT = 23;
constexpr u16 TTYLINK_PORT = 87;

enum telnet_command : u8 {
    TELNET_WILL = 251,
    TELNET_WONT = 252,
    TELNET_DO = 253,
    TELNET_DONT = 254,
    TELNET_IAC = 255,
};

enum telnet_option : u8 {
    TELNET_BINARY = 0,
    TELNET_ECHO = 1,
    TELNET_SUPPRESS_GO_AHEAD = 3,
};

// True for the four commands that an option byte follows.
constexpr bool telnet_is_negotiation(u8 command)
{
    return command >= TELNET_WILL && command <= TELNET_DONT;
}

// Data as it goes out: a byte 255 is sent twice, or the far end would read it as a command (RFC 854).
inline std::string telnet_escape(std::string_view data)
{
    std::string escaped;
    for (const char c : data)
        escaped.append(static_cast<u8>(c) == TELNET_IAC ? 2 : 1, c);
    return escaped;
}

// Sends IAC, the command and the option at once, whatever the socket's mode.
inline bool telnet_send_option(Socket s, telnet_command command, u8 option)
{
    const std::array<u8, 3> bytes{TELNET_IAC, command, option};
    return sock_send_data(s, bytes);
}

}  // namespace zav
