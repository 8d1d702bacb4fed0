#include "apps/hop/check.h"

#include "apps/common/client.h"
#include "kernel/text.h"
#include "net/inet/icmp.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/udp/udp.h"

namespace zav {

hop_settings hop_config;

namespace {

constexpr u16 BASE_PORT = 33434;

struct hop_answer {
    u32 sender = 0;
    u8 type = 0;
    u8 code = 0;
};

struct hop_run {
    bool show_names = true;
    Socket probes;  // only holds the port
    OwnedSocket answers;
    ipsock local;
    ipsock remote;  // the port rises with the time to live, so that a late answer is not taken for a new one
    unsigned ttl = 1;
    std::optional<hop_answer> last;
};

enum class step_end { go_on, arrived, broken_off };

// The answers are the very messages that ICMP tracing would show.
class IcmpTraceOff {
public:
    IcmpTraceOff() = default;
    IcmpTraceOff(const IcmpTraceOff&) = delete;
    IcmpTraceOff& operator=(const IcmpTraceOff&) = delete;
    ~IcmpTraceOff() { icmp_trace |= was_on_; }

private:
    bool was_on_ = std::exchange(icmp_trace, false);
};

// Null for a code that does not end the run.
const char* final_mark(u8 unreachable_code)
{
    switch (unreachable_code) {
    case ICMP_UNREACH_NET:
        return " !N";
    case ICMP_UNREACH_HOST:
        return " !H";
    case ICMP_UNREACH_PROTOCOL:
        return " !P";
    case ICMP_UNREACH_PORT:
        return "";
    case ICMP_UNREACH_FRAGMENT:
        return " !F";
    case ICMP_UNREACH_SOURCE_ROUTE:
        return " !S";
    case ICMP_UNREACH_PROHIBITED:
        return " !A";
    default:
        return nullptr;
    }
}

bool answers_probe(const hop_run& run, const icmp_msg_hdr& icmp, Packet& quoted)
{
    if (icmp.type != ICMP_UNREACHABLE && (icmp.type != ICMP_TIME_EXCEEDED || icmp.code != ICMP_EXCEEDED_TTL))
        return false;
    const std::optional<ip_hdr> ip = ip_hdr_decode(quoted);
    if (!ip || ip->protocol != IP_PROTO_UDP)
        return false;
    const std::optional<udp_hdr> udp = udp_header_get(quoted);
    return udp && udp->source_port == run.local.port && udp->dest_port == run.remote.port;
}

// Nothing if receiving fails; sock_errno says why.
std::optional<hop_answer> hop_wait_icmp(const hop_run& run)
{
    const Alarm limit(i64{hop_config.maxwait} * 1000);
    for (;;) {
        Packet message;
        sock_addr from;
        if (sock_recv_buf(run.answers.get(), message, &from) < 0)
            return std::nullopt;
        const std::optional<icmp_msg_hdr> icmp = icmp_hdr_decode(message);
        if (icmp && answers_probe(run, *icmp, message))
            return hop_answer{std::get<ipsock>(from).address, icmp->type, icmp->code};
    }
}

void show_names_of(u32 address)
{
    const dns_records records = dns_inverse_lookup(address);
    for (const dns_rr& rr : records) {
        if (!rr.has_data)
            continue;
        if (rr.type == DNS_A || rr.type == DNS_PTR)
            sock_out_printf(" %s", (rr.type == DNS_A ? rr.name : rr.target).c_str());
        if (&rr != &records.back())
            sock_out_printf("\n%20s", " ");
    }
}

void log_answer(const hop_run& run, const hop_answer& answer, long long elapsed)
{
    const std::string code = answer.type == ICMP_TIME_EXCEEDED ? txt_code_name(icmp_exceed_codes, answer.code)
                                                               : txt_code_name(icmp_unreach_codes, answer.code);
    log_write(run.probes, "(hopcheck) ICMP from %s (%lldms) %s %s", addr_to_text(answer.sender).c_str(), elapsed,
              icmp_type_names[answer.type], code.c_str());
}

// `previous` is whoever last answered for this time to live. True if the answer ends the run.
bool show_answer(const hop_run& run, const hop_answer& answer, std::optional<u32> previous, long long elapsed)
{
    if (answer.sender != previous) {
        sock_out_printf("%s %-15s", previous ? "\n    " : "", addr_to_text(answer.sender).c_str());
        if (run.show_names)
            show_names_of(answer.sender);
    }
    sock_out_printf(" (%lld ms)", elapsed);
    if (hop_config.trace)
        log_answer(run, answer, elapsed);
    if (answer.type != ICMP_UNREACHABLE)
        return false;
    const char* mark = final_mark(answer.code);
    sock_out_string(mark ? mark : " !?");
    return mark != nullptr;
}

step_end probe_one_ttl(hop_run& run)
{
    bool arrived = false;
    std::optional<u32> previous;
    sock_out_printf("%3u:", run.ttl);
    for (unsigned query = 0; query < hop_config.queries; ++query) {
        // The operator has closed the session.
        if (!run.probes)
            return step_end::broken_off;
        udp_datagram_send(run.local, run.remote, {}, static_cast<u8>(run.ttl));
        const i64 sent_at = pc_clock_ms();
        if (const std::optional<hop_answer> answer = hop_wait_icmp(run)) {
            run.last = answer;
            arrived |= show_answer(run, *answer, std::exchange(previous, answer->sender), pc_clock_ms() - sent_at);
        } else if (sock_errno == SOCK_TIMED_OUT) {
            sock_out_string(" ***");
        } else {
            return step_end::broken_off;
        }
    }
    sock_out_char('\n');
    return arrived ? step_end::arrived : step_end::go_on;
}

std::string outcome_text(const hop_run& run, step_end end)
{
    if (end == step_end::go_on)
        return "!! maximum TTL exceeded";
    if (!run.last)
        return "!! no answer";
    const hop_answer& last = *run.last;
    const std::string names =
        std::string(icmp_type_names[last.type]) + ' ' + txt_code_name(icmp_unreach_codes, last.code);
    const bool normal = last.sender == run.remote.address && last.code == ICMP_UNREACH_PORT;
    return normal ? "normal (" + names + ')' : "!! " + names;
}

// The complaint if a socket cannot be had; null when both are ready.
const char* open_sockets(session& sp, hop_run& run)
{
    sp.network = sock_create(sock_family::internet, sock_kind::datagram);
    run.probes = sp.network.get();
    if (!run.probes)
        return "Can't create udp socket\n";
    if (!sock_connect(run.probes, run.remote))
        return "Connect failed\n";
    run.local = sock_local_ip(run.probes);
    run.answers = sock_create(sock_family::internet, sock_kind::raw, IP_PROTO_ICMP);
    return run.answers ? nullptr : "Can't create raw socket\n";
}

void trace_route(const std::string& host, hop_run& run)
{
    const IcmpTraceOff quiet;
    if (hop_config.trace)
        log_write(run.probes, "HOPCHECK start trace to %s\n", host.c_str());
    // The last step has the time to live maxttl, as traceroute's has its -m.
    step_end end = step_end::go_on;
    while ((end = probe_one_ttl(run)) == step_end::go_on && run.ttl < hop_config.maxttl) {
        ++run.ttl;
        ++run.remote.port;
    }
    run.answers.reset();
    proc_yield();  // raw sockets are served first, so ICMP has yet to see the last answer
    sock_out_printf("hopcheck done: %s\n", outcome_text(run, end).c_str());
    if (hop_config.trace)
        log_write("HOPCHECK to %s done", host.c_str());
}

}  // namespace

int hop_check(const std::string& host, bool show_names)
{
    OwnedSession sp = client_open(host, session_type::hopcheck);
    if (!sp) {
        sock_enter_prompt();
        return 1;
    }
    sp->flow = true;
    hop_run run = {.show_names = show_names, .remote = {client_resolve(host, client_wording::host_unknown), BASE_PORT}};
    if (run.remote.address == 0)
        return client_leave(std::move(sp), 1);
    sock_out_printf("hopcheck to %s\n", sock_addr_text(run.remote).c_str());
    if (const char* complaint = open_sockets(*sp, run)) {
        sock_out_string(complaint);
        return client_leave(std::move(sp), 1);
    }
    trace_route(host, run);
    return client_leave(std::move(sp), 0);
}

}  // namespace zav
