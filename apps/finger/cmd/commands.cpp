#include "apps/finger/cmd/commands.h"

#include "apps/common/client.h"
#include "apps/common/listener.h"
#include "apps/finger/server.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

server finger_server{
    .listener_name = "Finger listener",
    .default_port = FINGER_PORT,
    .client_name = "fingerd",
    .client_stack = 512,
    .serve = fingerd,
};

// False if there is no use in trying another.
bool ask_about(session& sp, const std::string& target)
{
    const size_t at = target.find('@');
    if (at == std::string::npos) {
        sock_out_printf("%s: local names not supported\n", target.c_str());
        return true;
    }
    sock_out_printf("%s -- ", target.c_str());
    const ipsock host{client_resolve(target.substr(at + 1), client_wording::host_unknown), FINGER_PORT};
    if (host.address == 0)
        return true;
    sock_out_printf("trying %s", sock_addr_text(host).c_str());
    return client_query(sp, host, target.substr(0, at));
}

}  // namespace

int cmd_finger(Args args)
{
    OwnedSession sp = client_open(args[1], session_type::finger);
    if (!sp) {
        sock_enter_prompt();
        return 1;
    }
    sp->edit = sp->echo = false;
    sp->flow = true;
    for (const std::string& target : args.subspan(1)) {
        if (!ask_about(*sp, target))
            break;
    }
    return client_leave(std::move(sp), 0);
}

int start_finger(Args args)
{
    return server_start(finger_server, args);
}

int stop_finger(Args)
{
    return server_stop(finger_server);
}

}  // namespace zav
