#include "net/transport/sock/socket.h"

#include <algorithm>

#include "net/transport/sock/io.h"
#include "net/transport/sock/protocol.h"

namespace zav {

int sock_errno = 0;

namespace {

constexpr u16 FIRST_TEMP_PORT = 1024;

std::vector<std::optional<sock>> sock_table;
u16 sock_temp_port = FIRST_TEMP_PORT;

bool is_local(const sock& s)
{
    return s.protocol->family == sock_family::local;
}

// TCP and AX.25 links.
bool has_connections(const sock& s)
{
    return !is_local(s) && s.protocol->kind == sock_kind::stream;
}

bool sock_addr_check(const sock& s, const sock_addr& address)
{
    return std::holds_alternative<ipsock>(address) == (s.protocol->family == sock_family::internet);
}

// The checks with which every call on names and connections begins.
bool can_be_named(const sock* s)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    return !is_local(*s) || sock_refuse(SOCK_INVALID);
}

bool lacks_pcb(const sock& s)
{
    return !s.pcb && sock_type_of(s) != sock_type::ax25_ui;
}

sock* take_record(const sock_protocol& protocol, proc* owner)
{
    const auto slot = std::ranges::find_if(sock_table, [](const std::optional<sock>& s) { return !s; });
    if (slot == sock_table.end())
        return nullptr;
    sock& s = slot->emplace();
    s.number = SOCK_FIRST + static_cast<int>(slot - sock_table.begin());
    s.protocol = &protocol;
    s.owner = owner;
    s.eol = protocol.eol;
    return &s;
}

void reset_and_close(const Socket& s)
{
    if (s && has_connections(*s) && s->pcb)
        sock_shutdown(s, sock_how::both);
    sock_close(s);
}

void sock_addref(sock* s)
{
    if (s)
        ++s->refcnt;
}

void sock_unref(sock* s)
{
    if (!s || --s->refcnt > 0)
        return;
    const NoSwitch no_switch;
    const int error = sock_errno;
    sock_flush_out(s);
    for (const Socket& unaccepted : std::exchange(s->ready, {})) {
        if (unaccepted != s)
            reset_and_close(unaccepted);
    }
    if (s->protocol->close)
        s->protocol->close(*s);
    proc_signal(s);
    sock_table[s->number - SOCK_FIRST].reset();
    sock_errno = error;
}

// A port that is in use is passed over.
bool sock_bind_temp(const Socket& s)
{
    if (s->local)
        return true;
    if (s->protocol->family == sock_family::ax25)
        return sock_bind(s, ax25_endpoint());
    for (size_t tries = 0; tries <= sock_count() && s; ++tries) {
        const u16 port = sock_temp_port;
        sock_temp_port = port == UINT16_MAX ? FIRST_TEMP_PORT : static_cast<u16>(port + 1);
        if (sock_bind(s, ipsock{0, port}))
            return true;
    }
    return false;
}

ipsock ip_of(const std::optional<sock_addr>& name)
{
    const ipsock* endpoint = name ? std::get_if<ipsock>(&*name) : nullptr;
    return endpoint ? *endpoint : ipsock();
}

long send_datagram(const Socket& s, Packet data, const sock_addr* to)
{
    if (!sock_bind_temp(s))
        return -1;
    if (!to && !s->peer)
        return sock_fail(SOCK_NOT_CONNECTED);
    const sock_addr destination = to ? *to : *s->peer;
    if (!sock_addr_check(*s, destination))
        return sock_fail(SOCK_BAD_FAMILY);
    return s->protocol->send(s, std::move(data), &destination);
}

long send_now(const Socket& s, Packet data, const sock_addr* to)
{
    if (!s)
        return sock_fail(SOCK_BAD_SOCKET);
    if (!is_local(*s) && !has_connections(*s))
        return send_datagram(s, std::move(data), to);
    if (has_connections(*s) && !s->pcb)
        return sock_fail(SOCK_NOT_CONNECTED);
    return s->protocol->send(s, std::move(data), nullptr);
}

void give_up_for_time(const Socket& s)
{
    const int error = sock_errno;
    s->timed_out = true;
    if (s->pcb && s->protocol->time_out)
        s->protocol->time_out(*s);
    sock_errno = error;
}

// The limit takes in TCP's user timeout, once there is a connection for it.
void apply_quiet_limit(sock& s)
{
    if (s.pcb && s.protocol->user_timeout)
        s.protocol->user_timeout(s, s.quiet_limit);
}

}  // namespace

bool sock_refuse(int error)
{
    sock_errno = error;
    return false;
}

long sock_fail(int error)
{
    sock_errno = error;
    return -1;
}

bool sock_wait(const Socket& s, const void* event)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    if (s->timed_out)
        return sock_refuse(SOCK_TIMED_OUT);
    if (s->noblock || !proc_may_block())
        return sock_refuse(SOCK_WOULD_BLOCK);
    const WaitLimit quiet(s->quiet_limit);
    if (const int alert = proc_wait(event ? event : s.get())) {
        if (quiet.ran_out() && s)
            give_up_for_time(s);
        return sock_refuse(alert);
    }
    return s || sock_refuse(SOCK_BAD_SOCKET);
}

// A reader and a writer can wait on the same record, so waking only one could wake the wrong one.
void sock_wake(sock* s)
{
    proc_signal(s);
    proc_yield();
}

sock* sock_incoming(sock& listener, bool server, ControlBlock& pcb, const sock_addr& local, const sock_addr& peer)
{
    sock* s = server ? take_record(*listener.protocol, listener.owner) : &listener;
    if (!s)
        return nullptr;
    s->noblock = listener.noblock;
    s->eol = listener.eol;
    s->mode = listener.mode;
    s->flush_char = listener.flush_char;
    s->pcb = &pcb;
    s->local = local;
    s->peer = peer;
    std::erase(listener.ready, nullptr);
    listener.ready.emplace_back(s);
    proc_signal(&listener);
    return s;
}

void sock_table_alloc(size_t count)
{
    sock_table = std::vector<std::optional<sock>>(count);
}

size_t sock_count()
{
    return sock_table.size();
}

Socket sock_from_number(int number)
{
    const size_t index = static_cast<size_t>(number) - SOCK_FIRST;
    return index < sock_table.size() && sock_table[index] ? &*sock_table[index] : nullptr;
}

int sock_number(const sock* s)
{
    return s ? s->number : -1;
}

Survivors<sock> sock_all()
{
    Survivors<sock> all;
    for (std::optional<sock>& s : sock_table) {
        if (s)
            all.add(*s);
    }
    return all;
}

sock_type sock_type_of(const sock& s)
{
    return s.protocol->type;
}

OwnedSocket sock_create(sock_family family, sock_kind kind, u8 ip_protocol)
{
    const auto protocol = std::ranges::find_if(
        sock_protocols, [=](const sock_protocol* row) { return row->family == family && row->kind == kind; });
    if (protocol == sock_protocols.end()) {
        sock_errno = SOCK_BAD_KIND;
        return {};
    }
    OwnedSocket s(take_record(**protocol, proc_current));
    if (!s)
        sock_errno = SOCK_NONE_FREE;
    else if (s->protocol->open && !s->protocol->open(*s, ip_protocol))
        s.reset();
    return s;
}

void sock_close(sock* s)
{
    if (s && !std::exchange(s->closed, true))
        sock_unref(s);
}

bool sock_bind(Socket s, const sock_addr& local)
{
    if (!can_be_named(s))
        return false;
    if (s->local)
        return sock_refuse(SOCK_INVALID);
    if (!sock_addr_check(*s, local))
        return sock_refuse(SOCK_BAD_FAMILY);
    s->local = local;
    if (!s->protocol->bind || s->protocol->bind(*s))
        return true;
    if (s)
        s->local.reset();
    return false;
}

bool sock_listen(Socket s, bool server)
{
    if (!can_be_named(s))
        return false;
    if (s->pcb)
        return sock_refuse(SOCK_IS_CONNECTED);
    if (!s->protocol->listen)
        return sock_refuse(SOCK_UNSUPPORTED);
    return sock_bind_temp(s) && s->protocol->listen(*s, server);
}

bool sock_connect(Socket s, const sock_addr& peer)
{
    if (!can_be_named(s))
        return false;
    if (!sock_addr_check(*s, peer))
        return sock_refuse(SOCK_BAD_FAMILY);
    if (s->pcb && sock_type_of(*s) != sock_type::raw_ip)
        return sock_refuse(SOCK_IS_CONNECTED);
    s->peer = peer;
    s->timed_out = false;
    if (sock_bind_temp(s) && (!s->protocol->connect || s->protocol->connect(s))) {
        if (s->quiet_limit > 0)
            apply_quiet_limit(*s);
        return true;
    }
    // A call whose time has run out is not made behind its caller's back.
    if (s && sock_errno == SOCK_TIMED_OUT)
        give_up_for_time(s);
    if (s && !s->pcb)
        s->peer.reset();
    return false;
}

Socket sock_accept(Socket s)
{
    if (!can_be_named(s))
        return nullptr;
    if (!s->pcb || !has_connections(*s)) {
        sock_errno = SOCK_UNSUPPORTED;
        return nullptr;
    }
    for (std::erase(s->ready, nullptr); s->ready.empty(); std::erase(s->ready, nullptr)) {
        if (!sock_wait(s))
            return nullptr;
        if (!s->pcb) {
            sock_errno = SOCK_BAD_SOCKET;
            return nullptr;
        }
    }
    Socket accepted = s->ready.front();
    s->ready.erase(s->ready.begin());
    accepted->owner = proc_current;
    return accepted;
}

bool sock_shutdown(Socket s, sock_how how)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    if (lacks_pcb(*s))
        return sock_refuse(SOCK_NOT_CONNECTED);
    if (s->protocol->shutdown)
        s->protocol->shutdown(s, how);
    else
        sock_close(s);
    proc_signal(s);
    return true;
}

bool sock_kick_conn(Socket s)
{
    if (!can_be_named(s))
        return false;
    if (!s->pcb)
        return sock_refuse(SOCK_NOT_CONNECTED);
    return s->protocol->kick ? s->protocol->kick(*s) : sock_refuse(SOCK_UNSUPPORTED);
}

bool sock_user_timeout_set(Socket s, i64 ms)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    if (!s->pcb)
        return sock_refuse(SOCK_NOT_CONNECTED);
    if (!s->protocol->user_timeout)
        return sock_refuse(SOCK_UNSUPPORTED);
    s->protocol->user_timeout(*s, ms);
    return true;
}

bool sock_quiet_limit_set(Socket s, i64 ms)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    s->quiet_limit = std::max<i64>(ms, 0);
    apply_quiet_limit(*s);
    return true;
}

bool sock_timed_out(const sock* s)
{
    return s && s->timed_out;
}

bool sock_connection_broken(const sock* s)
{
    return !s || (lacks_pcb(*s) && s->close_reason != 0);
}

std::optional<sock_addr> sock_localname(const sock* s)
{
    return s ? s->local : std::nullopt;
}

std::optional<sock_addr> sock_peername(const sock* s)
{
    return s ? s->peer : std::nullopt;
}

ipsock sock_local_ip(const sock* s)
{
    return ip_of(sock_localname(s));
}

ipsock sock_peer_ip(const sock* s)
{
    return ip_of(sock_peername(s));
}

void sock_owner_of(sock* s, proc* new_owner)
{
    if (s)
        s->owner = new_owner;
}

long sock_qlen(const sock* s, sock_direction direction)
{
    if (!s)
        return sock_fail(SOCK_BAD_SOCKET);
    return lacks_pcb(*s) ? sock_fail(SOCK_NOT_CONNECTED) : s->protocol->qlen(*s, direction);
}

long sock_recv_buf(Socket s, Packet& data, sock_addr* from)
{
    data = Packet();
    if (!s)
        return sock_fail(SOCK_BAD_SOCKET);
    s->line_end_open = false;  // whatever comes is the caller's, as it is
    if (!s->input)
        return s->protocol->receive(s, data, from);
    data = std::move(s->input);
    return static_cast<long>(buf_packet_len(data));
}

long sock_send_buf(Socket s, Packet data, const sock_addr* to)
{
    if (s && s->output) {
        // On a stream nothing may get in between, as it could while the first send waits.
        if (s->protocol->kind != sock_kind::stream) {
            send_now(s, std::move(s->output), to);
        } else {
            const auto length = static_cast<long>(buf_packet_len(data));
            buf_append_chain(s->output, std::move(data));
            return send_now(s, std::move(s->output), to) < 0 ? -1 : length;
        }
    }
    return send_now(s, std::move(data), to);
}

void sock_stdio_set(proc& p, sock* input, sock* output)
{
    sock_addref(input);
    sock_addref(output);
    sock_unref(std::exchange(p.input, input));
    sock_unref(std::exchange(p.output, output));
}

void sock_inherit_stdio(proc& p)
{
    sock_stdio_set(p, proc_current->input, proc_current->output);
}

void sock_shut_proc(proc& p)
{
    for (const Socket& s : sock_all()) {
        if (s->owner == &p && !s->closed)
            reset_and_close(s);
    }
    sock_stdio_set(p, nullptr, nullptr);
}

}  // namespace zav
