#include "apps/common/client.h"
#include "apps/tip/cmd/commands.h"
#include "console/lookup.h"
#include "net/if/asy/borrow.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

constexpr size_t TIP_OUT_STACK = 256;
constexpr u8 SEVEN_BITS = 0x7F;

void tip_out(const BorrowedLine& line)
{
    while (const std::optional<char> c = sock_get_char(proc_current->input)) {
        const char key = *c == '\n' ? '\r' : *c;
        if (!line.send({&key, 1}))
            return;
    }
}

// Ends when the session is closed or reset, or the interface is detached.
void tip_in(const BorrowedLine& line)
{
    while (const std::optional<u8> byte = line.get()) {
        if (!sock_out_char(static_cast<char>(*byte & SEVEN_BITS)))
            return;
        if (!line.input_waiting() && !sock_flush_out(proc_current->output))
            return;
    }
}

void converse(session& sp, iface& ifp)
{
    const BorrowedLine line(ifp);
    sp.companion.reset(proc_create(if_name_suffix(ifp, " tip out"), TIP_OUT_STACK, [&line] { tip_out(line); }));
    if (!sp.companion) {
        sock_out_printf("No space!!\n");
        return;
    }
    proc_rename(*proc_current, if_name_suffix(ifp, " tip in"));
    line.control(if_param::up);
    sock_mode_set(sp.screen, sock_mode::binary);
    tip_in(line);
    sp.companion.reset();
}

}  // namespace

int cmd_tip(Args args)
{
    const Handle<iface> ifp = lookup_serial_line(args[1]);
    if (!ifp)
        return 1;
    if (asy_is_borrowed(*ifp)) {
        sock_out_printf("tip or dialer session already active on %s\n", args[1].c_str());
        return 1;
    }
    OwnedSession sp = client_open(args[1], session_type::tip);
    if (!sp)
        return 1;
    // Opening the session may have waited for memory.
    if (ifp && !asy_is_borrowed(*ifp))
        converse(*sp, *ifp);
    return client_leave(std::move(sp), 0);
}

}  // namespace zav
