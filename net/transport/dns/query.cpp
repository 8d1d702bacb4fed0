#include "net/transport/dns/query.h"

#include <algorithm>

#include "kernel/bytes.h"
#include "kernel/text.h"
#include "net/transport/dns/cache.h"
#include "net/transport/dns/cache_file.h"
#include "net/transport/dns/master_file.h"
#include "net/transport/dns/message.h"
#include "net/transport/dns/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/udp/udp.h"
#include "platform/console.h"
#include "platform/system.h"

namespace zav {

List<dns_server> dns_servers;

namespace {

constexpr u16 DOMAIN_PORT = 53;
constexpr i64 SHORTEST_WAIT_MS = 100;
constexpr size_t LONGEST_REPLY = 8192;
constexpr i32 NEGATIVE_TTL = 600;  // where the server gives no SOA record
// Each query goes from a port of its own, drawn from every port above the well-known ones.
constexpr u32 FIRST_QUERY_PORT = 1024;
constexpr int PORT_DRAWS = 64;

// Replies are told from forgeries by the id, among other things, so nobody may guess it (RFC 5452).
u16 new_query_id()
{
    return static_cast<u16>(pc_random_secure(UINT16_MAX + 1));
}

bool port_taken(u16 port)
{
    return std::ranges::any_of(udp_list, [port](const ucb& endpoint) { return endpoint.local.port == port; });
}

// A forger who must guess the port as well as the id has to send many thousand times as many replies (RFC 5452).
// A port that another endpoint has, on any address, is passed over.
bool bind_unpredictable(const Socket& s)
{
    for (int draw = 0; draw < PORT_DRAWS && s; ++draw) {
        const auto port = static_cast<u16>(FIRST_QUERY_PORT + pc_random_secure(UINT16_MAX + 1 - FIRST_QUERY_PORT));
        if (!port_taken(port) && sock_bind(s, ipsock{0, port}))
            return true;
    }
    return false;
}

void trace_section(const char* title, u16 count, const dns_records& records)
{
    pc_console_printf("%u %s:\n", count, title);
    for (const dns_rr& record : records) {
        if (record.source != dns_source::question)
            pc_console_write(dns_rr_text(record));
        else
            pc_console_printf("%s type %s class %u\n", dns_printable(record.name).c_str(),
                              dns_type_name(record.type).c_str(), record.rclass);
    }
}

void dns_trace_reply(const dns_msg& msg, u16 rtt)
{
    pc_console_printf("response id %u (rtt %u ms) qr %u opcode %u aa %u tc %u rd %u ra %u rcode %u\n", msg.id, rtt,
                      msg.qr, msg.opcode, msg.aa, msg.tc, msg.rd, msg.ra, msg.rcode);
    trace_section("questions", msg.qdcount, msg.questions);
    trace_section("answers", msg.ancount, msg.answers);
    trace_section("authority", msg.nscount, msg.authority);
    trace_section("additional", msg.arcount, msg.additional);
    pc_console_flush();
}

// The questions of an authoritative "no", to be cached as records without data; else none.
dns_records negative_answers(const dns_msg& msg)
{
    if (!msg.aa || (msg.rcode != DNS_NAME_ERROR && msg.ancount != 0))
        return {};
    i32 ttl = NEGATIVE_TTL;
    for (const dns_rr& record : msg.authority) {
        if (record.type == DNS_SOA)
            ttl = record.ttl;
    }
    dns_records negatives = msg.questions;
    for (dns_rr& negative : negatives)
        negative.ttl = ttl;
    return negatives;
}

// Names go on into greetings, mail headers and queue files, where a line end would be obeyed.
bool has_unfit_name(const dns_rr& record)
{
    const std::string names = record.type == DNS_TXT ? record.name : record.name + record.target + record.second;
    return dns_printable(names) != names;
}

bool is_among(const std::vector<std::string>& names, std::string_view name)
{
    return std::ranges::any_of(names, [name](const std::string& each) { return txt_equal_nocase(each, name); });
}

// The names that a reply may speak of: the one asked and the aliases that lead from it (`chain`), and the hosts that
// these name as mail exchangers or name servers, of which only the addresses are taken (`hosts`). A server that
// spoke of anyone else could have anyone resolve where it likes.
struct reply_scope {
    std::vector<std::string> chain;
    std::vector<std::string> hosts;

    bool covers(const dns_rr& record) const
    {
        return is_among(chain, record.name) || (record.type == DNS_A && is_among(hosts, record.name));
    }
};

reply_scope scope_of(const dns_msg& msg, const dns_rr& question)
{
    reply_scope scope{.chain = {question.name}};
    const auto each_record = [&msg](auto&& visit) {
        for (const dns_records* section : {&msg.answers, &msg.authority, &msg.additional}) {
            for (const dns_rr& record : *section)
                visit(record);
        }
    };
    for (size_t link = 0; link < scope.chain.size() && link < DNS_MOST_ALIASES; ++link) {
        each_record([&](const dns_rr& record) {
            if (record.type == DNS_CNAME && record.has_data && txt_equal_nocase(record.name, scope.chain[link]) &&
                !is_among(scope.chain, record.target))
                scope.chain.push_back(record.target);
        });
    }
    each_record([&](const dns_rr& record) {
        if ((record.type == DNS_MX || record.type == DNS_NS) && record.has_data && is_among(scope.chain, record.name))
            scope.hosts.push_back(record.target);
    });
    return scope;
}

void remember(const dns_msg& msg, const dns_rr& question)
{
    const reply_scope scope = scope_of(msg, question);
    for (dns_records section : {msg.additional, msg.authority, msg.answers, negative_answers(msg)}) {
        std::erase_if(section,
                      [&scope](const dns_rr& record) { return has_unfit_name(record) || !scope.covers(record); });
        dns_mem_replace(section);
    }
    dfile_schedule_update();
}

// A server that fails or refuses to answer has nothing to say about the name, and another server may have.
bool is_failure(const dns_msg& msg)
{
    return msg.rcode != DNS_NO_ERROR && msg.rcode != DNS_NAME_ERROR;
}

// `server` is null if it was dropped during the wait.
void accept_reply(dns_server* server, const dns_msg& msg, const dns_rr& question, i64 rtt)
{
    if (server) {
        ++server->responses;
        rtt_update(server->rtt, rtt);
        server->timeout = server->rtt.srtt + 4 * server->rtt.mdev;
        if (!is_failure(msg))
            dns_servers.move_to_front(*server);
    }
    if (dns_settings.trace)
        dns_trace_reply(msg, static_cast<u16>(rtt));
    if (!is_failure(msg))
        remember(msg, question);
}

void back_off(dns_server& server)
{
    ++server.timeouts;
    server.timeout = std::min(2 * server.timeout, std::max<i64>(dns_settings.maxwait, 0) * 1000);
}

bool same_question(const dns_rr& a, const dns_rr& b)
{
    return a.type == b.type && a.rclass == b.rclass && txt_equal_nocase(a.name, b.name);
}

struct reply {
    size_t length;
    dns_msg msg;
};

// Only the server asked can answer, with the id and the question that it was sent. Nothing if the wait ended
// otherwise; sock_errno then says how.
std::optional<reply> await_reply(Socket s, ipsock server, u16 id, const dns_rr& question, i64 timeout)
{
    const Alarm limit(std::max(timeout, SHORTEST_WAIT_MS));
    for (;;) {
        sock_addr from;
        const std::optional<std::string> datagram = sock_recv_data(s, LONGEST_REPLY, &from);
        if (!datagram)
            return std::nullopt;
        if (std::get<ipsock>(from) != server)
            continue;
        dns_msg msg = dns_msg_decode(as_bytes(*datagram));
        if (msg.qr && msg.id == id && msg.qdcount == 1 && msg.questions.size() == 1 &&
            same_question(msg.questions.front(), question))
            return reply{datagram->size(), std::move(msg)};
    }
}

enum class outcome {
    answered,
    failed,  // the server answered that it could not
    silent,
    ended,  // by the operator, or for want of a socket
};

// One query to one server.
outcome ask(const Handle<dns_server>& server, const dns_rr& question)
{
    const ipsock destination{server->address, DOMAIN_PORT};
    const i64 timeout = server->timeout;
    const u16 id = new_query_id();
    const std::optional<std::vector<u8>> query = dns_query_build(id, question);
    if (!query)
        return outcome::ended;

    ++server->queries;
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::datagram);
    if (!s || !bind_unpredictable(s))
        return outcome::ended;
    if (dns_settings.trace)
        pc_console_printf("dns_query: querying server %s for %s\n", addr_to_text(destination.address).c_str(),
                          dns_printable(question.name).c_str());
    const i64 sent = pc_clock_ms();
    sock_send_data_to(s, *query, destination);
    const std::optional<reply> answer = await_reply(s, destination, id, question, timeout);
    const int error = answer ? 0 : sock_errno;
    if (dns_settings.trace)
        pc_console_printf("dns_query: received message length %d, errno %d\n",
                          answer ? static_cast<int>(answer->length) : -1, error);

    if (answer) {
        accept_reply(server, answer->msg, question, pc_clock_ms() - sent);
        return is_failure(answer->msg) ? outcome::failed : outcome::answered;
    }
    if (error != SOCK_TIMED_OUT)
        return outcome::ended;
    if (server)
        back_off(*server);
    return outcome::silent;
}

}  // namespace

void dns_server_add(u32 address)
{
    HeapPtr<dns_server> server = mem_new_wait<dns_server>();
    server->address = address;
    dns_servers.push_front(std::move(server));
}

void dns_query(const dns_rr& question)
{
    if (!proc_may_block() || !(dns_startup_done || dns_settings.xyzzy))
        return;
    for (i64 passes = 0; !dns_servers.empty() && (dns_settings.retry <= 0 || passes <= dns_settings.retry); ++passes) {
        bool any_silent = false;
        for (const Handle<dns_server>& server : dns_servers.surviving()) {
            const outcome result = ask(server, question);
            if (result == outcome::answered || result == outcome::ended)
                return;
            any_silent = any_silent || result == outcome::silent;
        }
        // Servers that have all said no would say it again.
        if (!any_silent)
            return;
    }
}

}  // namespace zav
