// What the operator reads about a TCP connection.
// Each text is made in one go, so that the connection cannot change or vanish while it is printed.
#pragma once

#include "net/transport/tcp/tcb.h"

namespace zav {

constexpr const char* TCP_STATUS_HEADING =
    "    &TCB Rcv-Q Snd-Q  Local socket           Remote socket          State\n";
std::string tcp_status_line(const tcb& conn);

constexpr const char* TCP_VIEW_HEADING =
    "\t\t\t\t\t\tSend   Send     Receive Receive\n"
    "&TCB Remote Socket:Port:Local Port/State       Bytes Retries     Bytes  Retries\n";
std::string tcp_view_line(const tcb& conn);

// All about one connection, in several lines.
std::string tcp_print_tcb(const tcb& conn);

}  // namespace zav
