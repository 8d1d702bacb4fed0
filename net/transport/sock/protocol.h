// What each type of socket supplies to the socket calls, and the helpers that the types share.
// The calls have made the checks that are common to all types before they come here.
#pragma once

#include "net/transport/sock/socket.h"

namespace zav {

// A function that fails sets sock_errno. One that is null is not supported, or has nothing to do.
struct sock_protocol {
    sock_type type;
    const char* name;
    sock_family family;
    sock_kind kind;
    const char* eol = "";

    bool (*open)(sock& s, u8 ip_protocol) = nullptr;
    bool (*bind)(sock& s) = nullptr;                 // s.local is set, and is cleared again on failure
    bool (*listen)(sock& s, bool server) = nullptr;  // s.local is set
    bool (*connect)(Socket s) = nullptr;             // s->peer and s->local are set
    long (*receive)(Socket s, Packet& data, sock_addr* from) = nullptr;
    // For the internet and AX.25 types that are no streams, `to` is never null and s->local is set.
    long (*send)(Socket s, Packet data, const sock_addr* to) = nullptr;
    void (*shutdown)(Socket s, sock_how how) = nullptr;  // null: the socket is closed
    void (*close)(sock& s) = nullptr;                    // runs under NoSwitch
    long (*qlen)(const sock& s, sock_direction direction) = nullptr;
    bool (*kick)(sock& s) = nullptr;
    void (*user_timeout)(sock& s, i64 ms) = nullptr;
    void (*time_out)(sock& s) = nullptr;                  // gives the connection up at once; s.pcb is set
    bool (*peer_ended)(const sock& s) = nullptr;          // s.pcb is set; null: only a read can tell
    const char* (*state_text)(const sock& s) = nullptr;   // s.pcb is set
    const char* (*reason_text)(const sock& s) = nullptr;  // s.pcb is null
};

// Filled by station/.
extern const std::span<const sock_protocol* const> sock_protocols;

extern const sock_protocol sock_local_stream;
extern const sock_protocol sock_local_datagram;

// Set sock_errno, and give what a failing call returns.
bool sock_refuse(int error);
long sock_fail(int error);

// Waits on `event`, by default the socket's record. False if the socket or the process must not block, if an
// alert came, if the socket has gone meanwhile, or if its peer has been quiet for too long.
bool sock_wait(const Socket& s, const void* event = nullptr);

// What a data upcall does: wakes the socket's waiters and lets them run. Null is allowed.
void sock_wake(sock* s);

// The socket for a connection that has reached `listener`, queued for sock_accept: a new one with the listener's
// settings if `server` is set, else the listener itself. Null when no record is free. It does not yield.
sock* sock_incoming(sock& listener, bool server, ControlBlock& pcb, const sock_addr& local, const sock_addr& peer);

}  // namespace zav
