// Mailbox sessions: the record of each caller or forwarding run, and the dialogue from login to goodbye.
// A record belongs to the process that took it, so there a reference to it stays good across any wait.
#pragma once

#include "kernel/users.h"
#include "mail/mailbox/area.h"
#include "net/transport/sock/socket.h"

namespace zav {

constexpr size_t MBX_SLOTS = 10;
constexpr size_t MBX_STACK = 2048;
constexpr size_t MBX_NAME_LENGTH = 19;
constexpr const char* MBX_SYSTEM_ID = "[ZAV-H$]\n";
constexpr const char* MBX_NO_THIRD_PARTY = "Third Party mail not permitted.\n";
constexpr char MBX_DEFAULT_ESCAPE = '\x18';  // CTRL-X

// The mailbox's bits in a user's permissions.
enum : u16 {
    PERM_AX25 = 0x0008,
    PERM_TELNET = 0x0010,
    PERM_NETROM = 0x0020,
    PERM_SYSOP = 0x0040,
    PERM_REFUSED = 0x0080,
    PERM_TO_SYSOP_ONLY = 0x0400,
    PERM_NO_READING = 0x0800,
    PERM_TO_LOCAL_ONLY = 0x1000,
    PERM_BBS = 0x2000,
};

enum class mbx_state {
    login,
    command,
    subject,
    text,
    reverse_forwarding,  // to a BBS that sent "F>"
    forward_setup,       // no connection yet
    forwarding,          // on a connection that this station made
};

enum class mbx_kind { telnet, ax25, tip };

struct mbx_flags {
    bool bbs = false;
    bool rli = false;           // its system identifier begins with "RLI"
    bool hierarchical = false;  // it takes hierarchical addresses and bulletin ids
    bool expert = false;
};

struct mbx : Record {
    size_t slot = 0;
    mbx_state state = mbx_state::login;
    mbx_kind kind = mbx_kind::telnet;
    sock_family family = sock_family::internet;
    Socket socket;

    std::string name;  // of the user, or of the BBS that is being served
    ax25_addr callsign;
    u16 permissions = 0;
    bool gave_password = false;  // rather than being taken at the word of a link or a node
    std::string home;            // empty for none
    mbx_flags flags;

    char letter = ' ';  // the second of a command such as "SP" or "LL", in upper case
    char escape = MBX_DEFAULT_ESCAPE;

    mail_area area;
    i64 private_size = 0;  // of the user's own mail file, when he last looked

    bool has(u16 permission) const { return (permissions & permission) != 0; }
};

// In the order of their slots.
extern List<mbx> mbx_sessions;

// Never waits, so it writes marks back only if the area's lock is free: on an orderly end call area_close first.
void mbx_free(mbx* m);
using OwnedMbx = Owned<mbx, mbx_free>;
// Null when every slot is taken.
OwnedMbx mbx_alloc();

// Makes a connection the running process's own, and its input and output: in text mode, flushed only on demand.
void mbx_attach(Socket s);

// The body of a caller's process. It closes the socket.
void mbx_incom(Socket s, mbx_kind kind);

// What a command can return besides 0 and -1.
enum : int {
    MBX_BAD_SYNTAX = 1,
    MBX_PEER_DONE = 2,  // a BBS has sent a line such as "*** Done"
    MBX_HANG_UP = -2,   // send nothing more, since a BBS would take any prompt for an acknowledgement
};

// Runs one command line, and gives the handler's result.
int mbx_dispatch(mbx& m, std::string_view line);

// Gives `allowed`, after the refusal if it is false.
bool mbx_permitted(bool allowed);
// False after the refusal, if the mailbox is secure and the caller has not come by radio.
bool mbx_passes_secure(const mbx& m);

// The finger hook.
void mbx_finger_users(Socket client);

}  // namespace zav
