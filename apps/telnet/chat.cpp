#include "apps/telnet/chat.h"

#include "apps/telnet/session.h"
#include "console/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "platform/clock.h"

namespace zav {

void chat(Socket caller, session_type type)
{
    sock_mode_set(caller, sock_mode::ascii);
    log_write(caller, "open %s", session_type_name(type));
    if (pc_shell_depth > 0 || !attended_flag) {
        sock_put_string(caller, "The system is unattended.\n");
        return;
    }
    OwnedSession sp = session_create("", type, true);
    if (!sp) {
        sock_put_string(caller, "Too many sessions\n");
        return;
    }
    sp->network.reset(caller);

    sock_out_printf("\aIncoming %s session %u from %s on %s\n", session_type_name(type), sp->number,
                    sock_peer_text(caller).c_str(), pc_time_text().c_str());
    sock_put_string(caller, "Welcome to TTY-Link at " + host_name + " - The system is attended.\n" + motd_text);
    telnet_session_run(std::move(sp));
}

}  // namespace zav
