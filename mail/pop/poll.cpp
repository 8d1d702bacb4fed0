// When the POP client fetches: each server's timer and daily window.
#include "kernel/log.h"
#include "kernel/text.h"
#include "mail/pop/client.h"
#include "platform/clock.h"

namespace zav {

List<popserv> popserv_list;

namespace {

constexpr popcli_protocol popcli_protocols[] = {{"POP3", 2048, popcli_pop3}};

bool is_open(const pop_window& window)
{
    const civil_time now = pc_local_time(pc_calendar_now());
    const int time = now.hour * 100 + now.minute;
    if (window.start < window.end)
        return time >= window.start && time < window.end;
    return time >= window.start || time < window.end;
}

void popcli_tick(popserv& server)
{
    const bool closed = !mem_short(server.protocol->stack) && server.window && !is_open(*server.window);
    if (!closed && popcli_start(server))
        return;
    timer_start(server.poll);
    if (popmail_trace < POP_TRACE_TROUBLE)
        return;
    if (closed)
        log_write("%s window to '%s' not open", server.protocol->name, server.account.host.c_str());
    else
        log_write("%s tick exit -- low memory", server.protocol->name);
}

}  // namespace

popserv::popserv() : poll([this] { popcli_tick(*this); }) {}

const popcli_protocol* popcli_find_protocol(std::string_view name)
{
    for (const popcli_protocol& protocol : popcli_protocols) {
        if (txt_equal_nocase(name, protocol.name))
            return &protocol;
    }
    return nullptr;
}

bool popcli_start(popserv& server)
{
    const popcli_protocol& protocol = *server.protocol;
    if (mem_short(protocol.stack))
        return false;
    if (server.fetcher)
        return true;
    const auto body = [&protocol, account = server.account, kept = Handle<popserv>(&server)] {
        protocol.fetch(account);
        if (kept) {
            kept->fetcher = nullptr;
            timer_start(kept->poll);
        }
    };
    server.fetcher = proc_create(protocol.name, protocol.stack, body);
    if (server.fetcher)
        timer_stop(server.poll);
    return server.fetcher != nullptr;
}

}  // namespace zav
