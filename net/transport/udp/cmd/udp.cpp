#include "net/transport/udp/udp.h"

#include "net/transport/sock/io.h"
#include "net/transport/udp/cmd/commands.h"

namespace zav {
namespace {

int cmd_udp_status(Args)
{
    sock_out_string(mib_text(udp_mib) + UDP_STATUS_HEADING);
    for (const Handle<ucb>& endpoint : udp_list.surviving()) {
        if (!sock_out_string(udp_status_line(*endpoint)))
            break;
    }
    return 0;
}

constexpr cmd_entry<> SUBCOMMANDS[] = {
    {"status", cmd_udp_status},
};

}  // namespace

int cmd_udp(Args args)
{
    return parse_subcommand(SUBCOMMANDS, args);
}

}  // namespace zav
