#include "apps/common/listener.h"

#include "console/session.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

int server_start(server& service, Args args)
{
    const std::optional<u16> port = args.size() > 1 ? parse_port(args[1]) : service.default_port;
    if (!port)
        return 1;
    if (service.listener)
        return 0;
    proc_rename(*proc_current, service.listener_name);

    const OwnedSocket listener = sock_create(sock_family::internet, sock_kind::stream);
    service.listener = listener.get();
    if (!sock_bind(listener, ipsock{0, *port}) || !sock_listen(listener, true)) {
        sock_out_printf("%s: can't listen on port %u\n", service.listener_name, *port);
        return 1;
    }
    server_accept_all(service);
    return 0;
}

void server_accept_all(const server& service)
{
    server_leave_starter();
    // Not service.listener, which is another socket once the server has been stopped and started again.
    const Socket listener = service.listener;
    while (const Socket client = sock_accept(listener)) {
        const bool admitted = !service.memory_margin || !mem_short(*service.memory_margin);
        if (!admitted || !server_hand_over(client, service.client_name, service.client_stack, service.serve))
            server_refuse(client, service.refusal);
    }
}

void server_leave_starter()
{
    sock_stdio_set(*proc_current, nullptr, session_console->screen);
}

int server_stop(server& service)
{
    // A `start` just before this, as in a command file, has not had its turn yet.
    proc_yield();
    sock_close(service.listener);
    return 0;
}

void server_refuse(Socket client, std::string_view text)
{
    const NoSwitch no_switch;
    sock_put_string(client, text);
    sock_close(client);
}

bool server_hand_over(Socket client, const char* name, size_t stack_words, std::function<void(Socket)> serve)
{
    proc* owner = proc_create(name, stack_words, [client, body = std::move(serve)] {
        const OwnedSocket owned(client);
        body(client);
    });
    if (owner)
        sock_owner_of(client, owner);
    return owner != nullptr;
}

}  // namespace zav
