// Sockets: the one set of calls through which applications reach TCP, UDP, raw IP, AX.25 and each other.
// A call that fails sets sock_errno. A Socket is a checked handle, so one that was closed is merely a bad socket.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ax25/address.h"
#include "kernel/packet.h"
#include "kernel/proc.h"
#include "net/inet/address.h"

namespace zav {

enum class sock_family { internet, ax25, local };
enum class sock_kind { stream, datagram, raw };
enum class sock_type { tcp, udp, ax25_link, ax25_ui, raw_ip, local_stream, local_datagram };
enum class sock_mode { binary, ascii };
enum class sock_direction { input, output };
enum class sock_how { receiving, sending, both };  // `both` drops the connection

// The operator sees these as numbers.
enum sock_error : int {
    SOCK_NONE_FREE = 1,
    SOCK_BAD_SOCKET = 2,
    SOCK_INVALID = 3,
    SOCK_BAD_KIND = 4,
    SOCK_BAD_FAMILY = 5,
    SOCK_UNSUPPORTED = 6,
    SOCK_NOT_CONNECTED = 8,
    SOCK_REFUSED = 9,
    SOCK_IS_CONNECTED = 11,
    SOCK_WOULD_BLOCK = PROC_NO_SWITCH,
    SOCK_IN_USE = 14,
    SOCK_TIMED_OUT = PROC_ALARM,
    SOCK_RESET = PROC_RESET,
};

// A sock_error, or the value of the alert that ended a wait. Read it before the next wait.
extern int sock_errno;

struct ax25_endpoint {
    ax25_addr call;
    std::string interface;  // may be empty
};

using sock_addr = std::variant<ipsock, ax25_endpoint>;

struct sock;
struct sock_protocol;
using Socket = Handle<sock>;

struct sock : Record {
    int number = 0;
    const sock_protocol* protocol = nullptr;
    Handle<proc> owner;
    bool closed = false;  // by its owner; the record lasts while a process has it as input or output
    int refcnt = 1;
    bool noblock = false;

    Handle<ControlBlock> pcb;  // null before there is a connection, and after it has ended
    std::optional<sock_addr> local;
    std::optional<sock_addr> peer;
    std::vector<Socket> ready;  // a listener's connections, until they are accepted

    i64 quiet_limit = 0;     // ms; see sock_quiet_limit_set
    bool timed_out = false;  // the connection was given up for a time-out

    // Why the connection ended, in its protocol's terms, in each of which 0 is an orderly end.
    u8 close_reason = 0;
    u8 icmp_type = 0;
    u8 icmp_code = 0;

    // Character I/O.
    Packet output;
    Packet input;
    std::string eol;
    sock_mode mode = sock_mode::binary;
    std::optional<char> flush_char = '\n';
    bool line_end_open = false;  // a CR has ended a line, and an LF or NUL that comes next belongs to it
    bool telnet_text = false;    // text goes to a telnet peer, which takes a lone byte 255 for a command
};

constexpr int SOCK_FIRST = 128;
constexpr size_t SOCK_DEFAULT_COUNT = 40;
// Whoever writes to a local stream waits while it holds this many bytes.
constexpr long SOCK_LOCAL_LIMIT = 2048;

void sock_table_alloc(size_t count);
size_t sock_count();
Socket sock_from_number(int number);
// -1 for a bad socket.
int sock_number(const sock* s);
Survivors<sock> sock_all();
sock_type sock_type_of(const sock& s);

// Gives up the owner's reference, once. Pending output is sent. It never waits, and null is allowed.
void sock_close(sock* s);
using OwnedSocket = Owned<sock, sock_close>;

// The running process owns the new socket. `ip_protocol` is for a raw socket. Null on failure.
OwnedSocket sock_create(sock_family family, sock_kind kind, u8 ip_protocol = 0);
// Two local sockets, each the other's peer. A local socket made alone is its own.
std::optional<std::pair<OwnedSocket, OwnedSocket>> sock_pair_create(sock_kind kind);

bool sock_bind(Socket s, const sock_addr& local);
// As a server, every incoming connection becomes a new socket; otherwise this one takes the first.
bool sock_listen(Socket s, bool server);
bool sock_connect(Socket s, const sock_addr& peer);
// The caller's to close. From a listener that is no server it is the listener itself. Null on failure.
Socket sock_accept(Socket s);
bool sock_shutdown(Socket s, sock_how how);
bool sock_kick_conn(Socket s);
// A connected stream whose peer takes nothing of what waits for it for `ms` is reset, and its calls fail; 0 waits
// for ever, as a stream does at first. It holds after the socket is closed too. Only TCP has it.
bool sock_user_timeout_set(Socket s, i64 ms);

// A peer that sends nothing while a call waits on the socket for `ms`, or, over TCP, that takes nothing of what
// waits for it for that long, is given up: TCP resets the connection, AX.25 disconnects at once, and the call and
// every later wait fail with SOCK_TIMED_OUT. Connecting counts too. 0, as at first: no limit.
bool sock_quiet_limit_set(Socket s, i64 ms);
// True once the connection has been given up for a time-out, by that limit or by its protocol.
bool sock_timed_out(const sock* s);
// True once the connection has ended out of order: reset by either end, refused, or given up. What came before may
// still wait to be read, but nothing more can come or be sent.
bool sock_connection_broken(const sock* s);

std::optional<sock_addr> sock_localname(const sock* s);
std::optional<sock_addr> sock_peername(const sock* s);
// For internet sockets: zero where there is no such name.
ipsock sock_local_ip(const sock* s);
ipsock sock_peer_ip(const sock* s);

// When a process ends, the sockets that it owns and has not closed are reset and closed.
void sock_owner_of(sock* s, proc* new_owner);

// Bytes or packets, as suits the type; -1 on an error.
long sock_qlen(const sock* s, sock_direction direction);

// The number of bytes received, 0 at the end of a stream, -1 on an error.
long sock_recv_buf(Socket s, Packet& data, sock_addr* from = nullptr);
// The number of bytes handed on, or -1. A datagram goes to `to`, or else to the peer.
long sock_send_buf(Socket s, Packet data, const sock_addr* to = nullptr);

// Makes these a process's input and output, which keeps them open for as long as they are. Null is allowed.
void sock_stdio_set(proc& p, sock* input, sock* output);

// For proc_start_hooks, proc_end_hooks and mem_pressure_hooks.
void sock_inherit_stdio(proc& p);
void sock_shut_proc(proc& p);
void sock_mem_squeeze(mem_pressure level);

}  // namespace zav
