#include "apps/remote/server.h"

#include "apps/common/listener.h"
#include "console/interpreter.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/tcp/tcp.h"
#include "platform/system.h"

namespace zav {

namespace {

Socket listener;

bool remote_key_matches(const Packet& rest)
{
    return !remote_key.empty() && buf_to_bytes(rest) == remote_key;
}

void shut_down(remote_command command, const Packet& key, const sock_addr& sender)
{
    const bool allowed = remote_key_matches(key);
    log_write("%s - Remote reset %s", sock_addr_text(sender).c_str(), allowed ? "" : "PASSWORD FAIL");
    if (!allowed)
        return;
    pc_io_stop();
    if (command == REMOTE_RESET)
        pc_reboot();
    pc_exit(0);
}

void kick(Packet rest, const sock_addr& sender)
{
    const u32 host = buf_pull_be32(rest).value_or(std::get<ipsock>(sender).address);
    log_write("Remote kick by %s for host %s", sock_addr_text(sender).c_str(), addr_to_text(host).c_str());
    tcp_kick_remote(host);
    remote_kick_mail(host);
}

void obey(Packet datagram, const sock_addr& sender)
{
    const auto command = static_cast<remote_command>(buf_pull_byte(datagram).value_or(0));
    if (command == REMOTE_RESET || command == REMOTE_EXIT)
        shut_down(command, datagram, sender);
    else if (command == REMOTE_KICK)
        kick(std::move(datagram), sender);
}

}  // namespace

int remote_serve(u16 port)
{
    if (listener)
        return 0;
    proc_rename(*proc_current, "Remote listener");
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::datagram);
    if (!sock_bind(s, ipsock{0, port})) {
        sock_out_printf("Remote listener: can't listen on port %u\n", port);
        return 1;
    }
    listener = s;
    server_leave_starter();

    Packet datagram;
    sock_addr sender;
    while (sock_recv_buf(s, datagram, &sender) >= 0)
        obey(std::move(datagram), sender);
    return 0;
}

void remote_stop()
{
    proc_yield();  // for a `start` that has not had its turn yet
    sock_close(std::exchange(listener, nullptr));
}

}  // namespace zav
