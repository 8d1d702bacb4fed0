// The POP client: the servers that the operator has named, and the fetch that moves their mail into a mail file.
// A server forgets its messages only at QUIT, and that is sent only when they are safe here.
#pragma once

#include <optional>
#include <string>

#include "kernel/proc.h"

namespace zav {

// All that a fetch needs. It has a copy of its own, so the server may be dropped meanwhile.
struct pop_account {
    std::string host;
    std::string mailbox;
    std::string user;
    std::string password;
};

struct popcli_protocol {
    const char* name;
    size_t stack;
    void (*fetch)(const pop_account&);
};

// Times of day, as hours * 100 + minutes. A window that does not end after its start reaches past midnight.
struct pop_window {
    int start = 0;
    int end = 0;
};

struct popserv : Record {
    popserv();

    const popcli_protocol* protocol = nullptr;
    pop_account account;
    std::optional<pop_window> window;
    timer poll;  // stands still during a fetch
    Handle<proc> fetcher;
};

// Newest first.
extern List<popserv> popserv_list;

inline u16 popmail_trace = 1;
inline bool popmail_quiet = false;

// The lowest settings of popmail_trace that log each thing.
enum : u16 { POP_TRACE_EVENTS = 1, POP_TRACE_TROUBLE = 2, POP_TRACE_REPLIES = 3 };

const popcli_protocol* popcli_find_protocol(std::string_view name);
// Starts a fetch unless one is under way. False when memory is short.
bool popcli_start(popserv& server);

void popcli_pop3(const pop_account& account);

}  // namespace zav
