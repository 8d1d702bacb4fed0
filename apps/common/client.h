// The steps that every client takes: open a session, find the host, make a socket, connect, report the end, leave.
// Each step prints its own failure. A session lasts as long as its owner holds it, so the references stay good.
#pragma once

#include "console/parser.h"
#include "console/session.h"

namespace zav {

// A new session, shown at once. Null after "Too many sessions".
OwnedSession client_open(std::string name, session_type type, bool split = false);

// The port that follows the host in "command host [port]". Nothing after the complaint when it is not 1 to 65535.
std::optional<u16> client_port(Args args, u16 default_port);

// "Unknown host x", or "Host x unknown".
enum class client_wording { unknown_host, host_unknown };

// Prints "Resolving x... " and looks the name up. 0 after the complaint.
u32 client_resolve(const std::string& host, client_wording wording = client_wording::unknown_host);

// Gives the session its network socket. False after "Can't create socket".
bool client_socket(session& sp, sock_family family = sock_family::internet, sock_kind kind = sock_kind::stream,
                   u8 ip_protocol = 0);

// Prints "Trying x...", connects the network socket in ascii mode, and announces "Type session n connected to name".
// A failure is the caller's to report, with sock_errno still set.
bool client_connect(session& sp, const sock_addr& peer);

// "Type session n closed: reason".
void client_report_close(const session& sp);

// One question to a server, on a socket of its own: ends the line that the caller has begun ("trying x"), sends
// `question` as a line, and shows the answer until the server closes. False only if no socket could be made.
bool client_query(session& sp, ipsock server, std::string_view question);

// Closes the connection, waits for a key so that the screen can be read, releases the session and gives `result`.
int client_leave(OwnedSession sp, int result);

}  // namespace zav
