#include "apps/callbook/server.h"

#include "apps/callbook/database.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {

namespace {

constexpr size_t SESSION_STACK = 1024;
constexpr size_t LONGEST_REQUEST = 79;

void calldbd(Socket s)
{
    sock_mode_set(s, sock_mode::ascii);
    log_write(s, "open Callbook");
    ++callbook_requests;
    const std::string call = sock_read_whole_line(s, LONGEST_REQUEST).value_or(sock_line()).text;
    sock_put_string(s, call.empty() ? "No Callbook information available\n" : callbook_lookup(call));
    sock_close(s);
    log_write("close Callbook");
}

}  // namespace

server callbook_service{"Callbook listener", CALLBOOK_PORT, "calldbd", SESSION_STACK, calldbd};

}  // namespace zav
