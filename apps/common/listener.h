// The one listener loop of every TCP server: `start` runs it as a process, `stop` closes its socket.
// Each accepted connection gets a process of its own, and is closed when that returns.
#pragma once

#include "console/parser.h"
#include "net/transport/sock/socket.h"

namespace zav {

struct server {
    const char* listener_name;
    u16 default_port;
    const char* client_name;
    size_t client_stack;
    void (*serve)(Socket client);
    // Clients are refused while free memory is less than this above the threshold. Nothing: never.
    std::optional<size_t> memory_margin = std::nullopt;
    const char* refusal = "";

    Socket listener = nullptr;  // null while the server is stopped
};

// The body of a `start` row; args[1] is the port, if there is one.
int server_start(server& service, Args args);
int server_stop(server& service);

// The steps of server_start, for a server that does not listen on a TCP port. The first includes the second.
void server_accept_all(const server& service);
// Lets go of the connection of a remote sysop who has started the running process, so that he is free to hang up.
void server_leave_starter();

// Turns a client away with a last word.
void server_refuse(Socket client, std::string_view text);
// Starts the process that owns and serves a client. False if there is no memory for it; the client is then left.
bool server_hand_over(Socket client, const char* name, size_t stack_words, std::function<void(Socket)> serve);

}  // namespace zav
