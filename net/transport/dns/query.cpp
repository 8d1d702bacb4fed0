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
#include "platform/console.h"

namespace zav {

List<dns_server> dns_servers;

namespace {

constexpr u16 DOMAIN_PORT = 53;
constexpr i64 SHORTEST_WAIT_MS = 100;
constexpr size_t LONGEST_REPLY = 8192;
constexpr i32 NEGATIVE_TTL = 600;  // where the server gives no SOA record

// A query's id is the time at which it was sent, so the reply tells its own round trip.
u16 id_clock()
{
    return static_cast<u16>(pc_clock_ms());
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

void remember(const dns_msg& msg)
{
    for (dns_records section : {msg.additional, msg.authority, msg.answers, negative_answers(msg)}) {
        std::erase_if(section, has_unfit_name);
        dns_mem_replace(section);
    }
    dfile_schedule_update();
}

// `server` is null if it was dropped during the wait.
void accept_reply(dns_server* server, const dns_msg& msg)
{
    const u16 rtt = static_cast<u16>(id_clock() - msg.id);
    if (server) {
        ++server->responses;
        rtt_update(server->rtt, rtt);
        server->timeout = server->rtt.srtt + 4 * server->rtt.mdev;
        dns_servers.move_to_front(*server);
    }
    if (dns_settings.trace)
        dns_trace_reply(msg, rtt);
    remember(msg);
}

void back_off(dns_server& server)
{
    ++server.timeouts;
    server.timeout = std::min(2 * server.timeout, std::max<i64>(dns_settings.maxwait, 0) * 1000);
}

// Nothing if the wait ended otherwise; sock_errno then says how.
std::optional<std::string> await_reply(Socket s, ipsock server, u16 id, i64 timeout)
{
    const Alarm limit(std::max(timeout, SHORTEST_WAIT_MS));
    for (;;) {
        sock_addr from;
        std::optional<std::string> datagram = sock_recv_data(s, LONGEST_REPLY, &from);
        if (!datagram || (std::get<ipsock>(from) == server && datagram->size() >= DNS_HEADER_SIZE &&
                          pc_get_be16(as_bytes(*datagram)) == id))
            return datagram;
    }
}

// One query to one server. True if the server was silent, so that it is worth asking the next.
bool ask(const Handle<dns_server>& server, const dns_rr& question)
{
    const ipsock destination{server->address, DOMAIN_PORT};
    const i64 timeout = server->timeout;
    const u16 id = id_clock();
    const std::optional<std::vector<u8>> query = dns_query_build(id, question);
    if (!query)
        return false;

    ++server->queries;
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::datagram);
    if (!s)
        return false;
    if (dns_settings.trace)
        pc_console_printf("dns_query: querying server %s for %s\n", addr_to_text(destination.address).c_str(),
                          dns_printable(question.name).c_str());
    sock_send_data_to(s, *query, destination);
    const std::optional<std::string> reply = await_reply(s, destination, id, timeout);
    const int error = reply ? 0 : sock_errno;
    if (dns_settings.trace)
        pc_console_printf("dns_query: received message length %d, errno %d\n",
                          reply ? static_cast<int>(reply->size()) : -1, error);

    if (reply)
        accept_reply(server, dns_msg_decode(as_bytes(*reply)));
    else if (server && error == SOCK_TIMED_OUT)
        back_off(*server);
    return error == SOCK_TIMED_OUT;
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
        for (const Handle<dns_server>& server : dns_servers.surviving()) {
            if (!ask(server, question))
                return;
        }
    }
}

}  // namespace zav
