#include "tests/fuzz/rig.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ax25/link.h"
#include "ax25/route.h"
#include "console/interpreter.h"
#include "kernel/text.h"
#include "net/if/input.h"
#include "net/transport/dns/cache.h"
#include "net/transport/dns/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/tcp/tcp.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/system.h"

#if ZAV_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// Waiting for the disk would take most of the fuzzer's time.
extern "C" int fsync(int)
{
    return 0;
}

namespace zav::test {

namespace {

namespace fs = std::filesystem;

constexpr size_t MOST_STEPS = 100;
constexpr size_t OPERATOR_STACK = 256;
constexpr size_t SQUEEZE_UNIT = 128;
constexpr int RECOVERY_MINUTES = 120;
constexpr int DESCRIPTORS_WATCHED = 24;
constexpr std::string_view SECRET = "No caller may see this.";

// A sysop could change any setting for good, so the password is one that cannot be typed.
constexpr std::string_view SET_UP = R"(hostname here.example.org
domain suffix example.org.
domain cache wait 5
domain trace on
icmp trace on
rip trace 2
smtp trace 7
popmail trace 4
popmail addserver peer pop3 joe joe secret
ifconfig eth0 netmask 0xffffff00 broadcast 198.51.100.255
route add 203.0.113.0/24 ax0
route add default if0
route add 10.0.0.0/8 encap 192.0.2.3
attach axip axip0 256 192.0.2.2 N0AAA-1
ip access deny 192.0.2.66 eth0 1 1023
ip access permit all eth0
callbook database calls
callbook server 192.0.2.2
callbook startserver
mbox password "\n"
mbox haddress #ne.usa
start ax25
start discard
start echo
start finger
start ftp
start pop3
start remote
start rip
start rmtcfg
start smtp
start telnet
start ttylink)";

constexpr std::string_view TRACING = "trace if0 111\ntrace eth0 211\ntrace ax0 111\ntrace axip0 1011";

// What the operator may do in a script, and what undoes it.
struct operator_command {
    std::string_view line;
    std::string_view undo = "";
};

// clang-format off
constexpr operator_command COMMANDS[] = {
    {"arp"}, {"ax25 heard"}, {"ax25 route"}, {"ax25 status"}, {"domain cache list"}, {"ip status"}, {"mbox status"},
    {"route"}, {"smtp list"}, {"socket"}, {"tcp status"}, {"tcp view"}, {"udp status"},
    {"callbook lookup n0bbb"}, {"connect ax0 n0bbb"}, {"finger joe@peer"}, {"ftp peer"}, {"hop check peer"},
    {"mbox kick"}, {"ping peer 8"}, {"ping peer 8 20000"}, {"popmail kick peer"}, {"rip request 192.0.2.2"},
    {"rmtcfg peer file"}, {"smtp kick"}, {"telnet peer"}, {"telnet unknown"}, {"ttylink peer"},
    {"abort"}, {"close"}, {"kick"}, {"reset"},
    {"autoroute on", "autoroute off"},
    {"ax25 maxframe 7", "ax25 maxframe 1"},
    {"ax25 paclen 32", "ax25 paclen 256"},
    {"ax25 t3 10000", "ax25 t3 0"},
    {"ax25 window 64", "ax25 window 2048"},
    {"callbook database fixed", "callbook database calls"},
    {"callbook type fcc", "callbook type buckmaster"},
    {"mbox jumpstart on", "mbox jumpstart off"},
    {"mbox smtptoo on", "mbox smtptoo off"},
    {"mode ax0 vc", "mode ax0 datagram"},
    {"rip add 198.51.100.255 30 1", "rip drop 198.51.100.255"},
    {"rip merge on", "rip merge off\nifconfig eth0 broadcast 198.51.100.255"},
    {"smtp batch on", "smtp batch off"},
    {"smtp mode queue", "smtp mode route"},
    {"smtp usemx on", "smtp usemx off"},
    {"tcp syndata on", "tcp syndata off"},
    {"third-party off", "third-party on"},
    {"trace ax0 -broadcast", "trace ax0 broadcast"},
    {"trace eth0 -broadcast", "trace eth0 broadcast"},
};

// What the operator may type in a session.
constexpr std::string_view TYPED[] = {
    "> hello", "> batch on", "> binary", "> cd pub", "> dir", "> get notes pub/copy", "> hash", "> ls", "> mget *",
    "> mput cal*", "> put calls", "> quit", "> verbose 4",
};

constexpr const char* MESSAGE =
    "Received: from peer by here.example.org with SMTP\n\tid AA7 ; Sat, 05 Dec 2026 16:13:51 UTC\n"
    "Date: Sat, 05 Dec 2026 16:13:51 UTC\nMessage-Id: <7@peer>\nFrom: Ann <ann@peer>\nTo: joe@here\nCc: bob@peer\n"
    "Subject: Hello\n\nA line.\n.\n/ex\n";

constexpr std::pair<const char*, std::string_view> FILES[] = {
    {"alias", "club joe, ann@peer\n"},
    {"calls", "N0BBB |Smith||Ann|B|||26001|1 High St|Town|NE|01101||||E|N0OLD|||\n"},
    {"domain.txt", "here.example.org. IN A 192.0.2.1\npeer.example.org. IN A 192.0.2.2\n"
                   "peer.example.org. IN MX 1 peer.example.org.\n"},
    {"finger/joe", "Joe is out.\n"},
    {"fixed", " N0BBBSmith                   Ann        B1 High St\n"},
    {"net.rc", "peer joe secret\n"},
    {"popusers", "joe:secret:\n"},
    {"pub/notes", "Some notes.\n"},
    {"rmtcfg/file", "# a file\n"},
    {"secret", SECRET},
    {"spool/areas", "general  For all\n"},
    {"spool/forward.bbs", "n0ccc\ntcp peer\n.n0aaa\nn0ccc\ngeneral\n-----\nn0bbb\nax25 ax0 n0bbb\n.\ngeneral all@usa\n-----\n"},
    {"spool/rewrite", "*@old.org $1@$h r\n*@n0ccc* n0ccc\nall@* general\n"},
};

constexpr std::pair<const char*, int> USERS[] = {
    {"joe secret", 0x1F}, {"boss secret", 0x7F}, {"n0bbb secret", 0x1F}, {"n0ccc secret", 0x2000}, {"univperm *", 0x403},
};
// clang-format on

bool write_text(const char* path, const std::string& text)
{
    return static_cast<bool>(std::ofstream(path) << text << std::flush);
}

bool become_root_of_a_namespace()
{
    const std::string user = txt_printf("0 %u 1", geteuid());
    const std::string group = txt_printf("0 %u 1", getegid());
    return unshare(CLONE_NEWUSER) == 0 && write_text("/proc/self/uid_map", user) &&
           write_text("/proc/self/setgroups", "deny") && write_text("/proc/self/gid_map", group);
}

// The operator's last session, whether or not it is shown.
session* newest_session()
{
    return session_current != session_console ? session_current : static_cast<session*>(session_last);
}

void show_console()
{
    session_last = newest_session();
    session_switch_to(session_console);
}

void type_in(session& sp, std::string_view line)
{
    session_switch_to(&sp);
    const NoSwitch dropped_if_full;
    sock_send_data(sp.keyboard, as_bytes(std::string(line) + '\n'));
}

void drop_connections()
{
    for (const Handle<tcb>& conn : tcp_list.surviving()) {
        if (conn->state != tcp_state::listen && conn->state != tcp_state::closed)
            tcp_conn_reset(*conn);
    }
    for (const Handle<axcb>& link : ax25_links.surviving()) {
        if (link->state != lapb_state::listening)
            ax25_link_reset(*link);
    }
}

// What the station keeps on purpose, within limits of its own.
void forget_what_was_learnt()
{
    for (const char* line : {"arp flush", "route flush", "ax25 flush"})
        console_run_line(line);
    while (const ax25_route* route = ax25_routes.front())
        ax25_route_del(route->target);
    dns_mem_collect_new();
    const i16 size = std::exchange(dns_settings.size, 0);
    dns_mem_search();
    dns_settings.size = size;
    tcp_rtt_cache = {};
}

}  // namespace

std::map<std::string, std::string> seeds_of(const fuzz_target& target)
{
    std::map<std::string, std::string> seeds;
    for (const fs::directory_entry& file : fs::directory_iterator(fs::path(ZAV_SEEDS) / target.name)) {
        std::ifstream stream(file.path());
        seeds[file.path().filename()] = {std::istreambuf_iterator<char>(stream), {}};
    }
    return seeds;
}

bool confine(const std::string& name)
{
    const fs::path root = fs::path(ZAV_ROOTS) / name;
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", "/tmp", true);
#if ZAV_ASAN
    // The symbolizer has to find the program now, or a report would name no function.
    std::array<char, 256> unused;
    __sanitizer_symbolize_pc(__builtin_return_address(0), "%f", unused.data(), unused.size());
#endif
    return (geteuid() == 0 || become_root_of_a_namespace()) && chroot(root.c_str()) == 0 && chdir("/") == 0;
}

Frame ax25_addresses(ax25_addr dest, ax25_addr source, bool command)
{
    (command ? dest : source).bytes.back() |= 0x80;
    source.bytes.back() |= 0x01;
    return Frame(dest.bytes.begin(), dest.bytes.end()) + Frame(source.bytes.begin(), source.bytes.end());
}

Rig::Rig(const fuzz_target& target) : target_(target)
{
    SetUp();
    lay_out_files();
    command("ip address 192.0.2.1\nax25 mycall N0AAA");
    bare.emplace();
    ether.emplace(link_fields{"eth0", "Ethernet", STATION_MAC, ip4(198, 51, 100, 1)});
    radio.emplace(
        link_fields{"ax0", "AX25", {STATION_CALL.bytes.begin(), STATION_CALL.bytes.end()}, ip4(203, 0, 113, 1), 256});
    command(SET_UP);
    command(target.traced || showing_ ? TRACING : "");
    forget_what_was_learnt();
    if (showing_)
        pc_complain(screen());
    at_rest_ = held();
}

bool Rig::play(const Script& script)
{
    lay_out_files();
    command("log log\ndomain addserver 192.0.2.2");
    pc_random_seed(1);
    last_sent_.clear();
    target_.begin();

    bool understood = true;
    size_t steps = 0;
    const step* previous = nullptr;
    for (const step& one : script) {
        const bool again = one.verb == "again" && previous;
        previous = again ? previous : &one;
        for (int times = !again ? 1 : one.bytes.empty() ? 0 : one.bytes[0]; times > 0 && ++steps < MOST_STEPS; --times)
            understood &= perform(*previous);
    }

    // A command that waits for memory ends before it is undone, as at the console, which takes no line meanwhile.
    hoard_.clear();
    settle();
    for (const operator_command& row : COMMANDS) {
        if (std::ranges::count(script, row.line, &step::verb) > 0)
            command(row.undo);
    }
    recover();
    check_answers();
    if (read_file("secret") != SECRET)
        report_finding("a file outside every user's directories has been changed");
    return understood;
}

bool Rig::perform(const step& one)
{
    const auto own = std::ranges::find(target_.verbs, one.verb, &verb::name);
    if (own != target_.verbs.end()) {
        own->act(*this, one.bytes);
    } else if (one.verb == "wait") {
        pass_time(one.bytes.empty() ? PC_TICK_MS : one.bytes[0] * 1000);
    } else if (one.verb == "squeeze") {
        squeeze(one.bytes.empty() ? SIZE_MAX : one.bytes[0] * SQUEEZE_UNIT);
    } else if (std::ranges::count(COMMANDS, one.verb, &operator_command::line) > 0) {
        // In a process of its own, since the command may wait for what the next steps bring.
        show_console();
        proc_create("operator", OPERATOR_STACK, [line = one.verb] { console_run_line(line, session_last); });
    } else if (std::ranges::count(TYPED, one.verb) > 0) {
        if (session* sp = newest_session())
            type_in(*sp, std::string_view(one.verb).substr(2));
    } else {
        return false;
    }
    collect();
    target_.after_step(*this);
    // A trace shows only while the console does.
    if (target_.traced)
        show_console();
    const std::string shown = screen();
    if (showing_)
        pc_complain(shown + "---- after " + script_text({one}));
    return true;
}

void Rig::command(std::string_view lines)
{
    show_console();
    for (const std::string& line : txt_split(lines, "\n")) {
        console_run_line(line, session_last);
        settle();
    }
}

void Rig::lay_out_files()
{
    const std::vector<fs::path> old(fs::directory_iterator(path("")), {});
    for (const fs::path& file : old)
        fs::remove_all(file);
    for (const auto& [name, contents] : FILES)
        write_file(name, contents);
    std::string users;
    for (const auto& [login, rights] : USERS)
        users += txt_printf("%s %s %d\n", login, path("pub").c_str(), rights);
    write_file("ftpusers", users);
    const std::string mail = txt_printf("From ann@peer Sat Dec  5 16:13:51 2026\n%s\n", MESSAGE);
    for (const char* area : {"joe", "n0ccc", "general"})
        write_file(txt_printf("spool/mail/%s.txt", area), mail + mail);
}

void Rig::receive(const Link& link, const Frame& frame, std::optional<link_type> type)
{
    if (Packet packet = buf_alloc(frame.size(), NETIN_PREFIX)) {
        std::ranges::copy(frame, packet.front().begin());
        netin_post(link.ifp, type.value_or(link.ifp->type), std::move(packet));
    }
    collect();
}

void Rig::collect()
{
    const auto disclose_nothing = [this](const Frame& frame) {
        if (as_text(frame).find(SECRET) != std::string_view::npos)
            report_finding("a file outside every user's directories has been sent");
    };
    std::ranges::for_each(ether->take(), disclose_nothing);
    std::ranges::for_each(radio->take(), disclose_nothing);
    for (const Frame& datagram : bare->take()) {
        disclose_nothing(datagram);
        if (const Frame payload = ip_payload(datagram); payload.size() >= 8)
            last_sent_[get16(payload, 2)] = datagram;
        last_sent_[0] = datagram;
    }
}

// In a few leaps, since a tick at a time would be slow.
void Rig::pass_time(i64 ms)
{
    const i64 leap = std::max(ms / 8, PC_TICK_MS);
    for (i64 passed = 0; passed < ms; passed += leap) {
        pc_clock_step_to(pc_clock_us() + leap * 1000);
        settle();
    }
}

void Rig::squeeze(size_t left_free)
{
    hoard_.clear();
    for (size_t size = MEM_LARGEST; size >= SQUEEZE_UNIT && mem_avail() > left_free;) {
        if (HeapBytes block = mem_avail() - left_free >= size ? HeapBytes::make(size) : HeapBytes())
            hoard_.push_back(std::move(block));
        else
            size /= 2;
    }
}

void Rig::end_sessions()
{
    for (const Handle<session>& sp : session_all()) {
        if (sp == session_console)
            continue;
        command(txt_printf("reset %u", sp->number));
        if (sp)
            session_switch_to(sp);
        settle();
        if (sp)
            type_in(*sp, "");
        settle();
    }
    // A client that found no session free waits for a key at the console.
    do {
        type_in(*session_console, "");
        settle();
    } while (sock_qlen(session_console->keyboard, sock_direction::input) == 0);
    while (sock_qlen(session_console->keyboard, sock_direction::input) > 0)
        sock_get_byte(session_console->keyboard);
}

void Rig::recover()
{
    command("domain dropserver 192.0.2.2");
    for (int minutes = 0; minutes < RECOVERY_MINUTES; ++minutes) {
        drop_connections();
        end_sessions();
        show_console();
        forget_what_was_learnt();
        screen();
        if (held() == at_rest_)
            return;
        pass_time(60'000);
    }
    const auto text = [](const holdings& h) {
        return txt_printf("%u heap blocks, %d sockets, %d processes, %d files", h.blocks, h.sockets, h.processes,
                          h.files);
    };
    report_finding("the station keeps " + text(held()) + ", and began with " + text(at_rest_));
}

void Rig::check_answers()
{
    constexpr u8 ECHO_REQUEST = 8;
    const Frame probe = text("Are you there?");
    collect();
    last_sent_.clear();
    receive(*bare, icmp_datagram({}, ECHO_REQUEST, 0, 0, probe));
    if (!as_text(last_sent()).ends_with(as_text(probe)))
        report_finding("the station does not answer a ping");
}

void Rig::report_finding(const std::string& what)
{
    pc_complain("Finding: " + what);
    command("ps\nsocket\nsession\ntcp view\nax25 status\nip status\nroute\narp\ndomain cache list\nmemory status");
    pc_complain(screen());
    std::abort();
}

Rig::holdings Rig::held()
{
    console_run_line("log stop");
    settle();
    buf_pool_refill();
    holdings now{.blocks = mem_stats.allocs - mem_stats.frees - static_cast<u32>(buf_pool_len())};
    for ([[maybe_unused]] const Socket& s : sock_all())
        ++now.sockets;
    for ([[maybe_unused]] const Handle<proc>& p : proc_all())
        ++now.processes;
    for (int fd = 0; fd < DESCRIPTORS_WATCHED; ++fd)
        now.files += fcntl(fd, F_GETFD) >= 0;
    return now;
}

}  // namespace zav::test
