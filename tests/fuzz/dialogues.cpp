// Byte streams into the servers, and from a hostile server into the clients and the resolver.
// The peer reads the station's control blocks in place of keeping its own, so its TCP and AX.25 are always in step.

#include "ax25/link.h"
#include "net/transport/tcp/tcb.h"
#include "tests/fuzz/rig.h"

namespace zav::test {

namespace {

enum : u8 { FIN = 0x01, SYN = 0x02, RST = 0x04, ACK = 0x10 };
enum : u8 { RR = 0x01, RNR = 0x05, SABM = 0x3F, DISC = 0x53, DM = 0x1F, UA = 0x73, PID_TEXT = 0xF0 };
constexpr u16 DOMAIN_PORT = 53;
constexpr u16 REMOTE_PORT = 1234;
constexpr u16 RMTCFG_PORT = 1236;
constexpr u16 WINDOW = 8192;
constexpr size_t LONGEST_PIECE = 256;
// Two ends that answer each other for ever are left to it at the next step.
constexpr int MOST_EXCHANGES = 200;

// Either a TCP connection or an AX.25 link.
struct connection {
    Handle<tcb> tcp;
    Handle<axcb> link;
    Frame unsent;
    bool closing = false;
    bool deaf = false;  // it takes nothing more from the station
};

std::vector<connection> connections;  // oldest first
size_t current = 0;
u16 next_port = 0;

void begin()
{
    connections.clear();
    current = 0;
    next_port = 2000;
}

Frame tcp_header(u16 from, u16 to, u32 seq, u32 ack, u8 flags, u16 window)
{
    return be16(from) + be16(to) + be32(seq) + be32(ack) + Frame{0x50, flags} + be16(window) + be32(0);
}

void send_segment(Rig& rig, const connection& c, u8 flags, const Frame& data = {})
{
    const tcb& conn = *c.tcp;
    const Frame header =
        tcp_header(conn.remote.port, conn.local.port, conn.rcv.nxt, conn.snd.nxt, flags, c.deaf ? 0 : WINDOW);
    rig.receive(*rig.bare, tcp_datagram({conn.remote.address, conn.local.address}, header + data));
}

void send_frame(Rig& rig, const axcb& link, bool command, const Frame& rest)
{
    rig.receive(*rig.radio, ax25_addresses(link.local, link.remote, command) + rest);
}

Frame take_piece(connection& c, size_t most)
{
    const Frame piece = slice(c.unsent, 0, std::min(most, LONGEST_PIECE));
    c.unsent = slice(c.unsent, piece.size());
    return piece;
}

// False if there was nothing to send.
bool exchange_tcp(Rig& rig, connection& c)
{
    const tcb& conn = *c.tcp;
    if (conn.state == tcp_state::closed)
        return false;
    if (conn.state == tcp_state::syn_sent)
        send_segment(rig, c, SYN | ACK);
    else if (!c.unsent.empty() && conn.rcv.wnd > 0)
        send_segment(rig, c, ACK, take_piece(c, conn.rcv.wnd));
    else if (c.unsent.empty() && std::exchange(c.closing, false))
        send_segment(rig, c, FIN | ACK);
    else if (conn.snd.una != conn.snd.nxt || (conn.snd.wnd == 0) != c.deaf)
        send_segment(rig, c, ACK);
    else
        return false;
    return true;
}

bool exchange_ax25(Rig& rig, connection& c)
{
    const axcb& link = *c.link;
    const auto control = [&link](unsigned low_bits) { return static_cast<u8>(link.vs << 5 | low_bits); };
    if (link.state == lapb_state::disconnected)
        return false;
    if (!ax25_link_is_up(link))
        send_frame(rig, link, false, {UA});
    else if (!c.unsent.empty() && buf_packet_len(link.rxq) < link.window)
        send_frame(rig, link, true, Frame{control(link.vr << 1), PID_TEXT} + take_piece(c, SIZE_MAX));
    else if (link.unack > 0 || link.remotebusy != c.deaf || link.state == lapb_state::recovery)
        send_frame(rig, link, false, {control(0x10 | (c.deaf ? RNR : RR))});
    else if (c.unsent.empty() && std::exchange(c.closing, false))
        send_frame(rig, link, true, {DISC});
    else
        return false;
    return true;
}

bool has_ended(const connection& c)
{
    return !c.link && (!c.tcp || c.tcp->state == tcp_state::closed || c.tcp->state == tcp_state::time_wait);
}

// A new connection becomes the current one if that has ended.
void notice_connections()
{
    const auto add = [](connection c) {
        if (current < connections.size() && has_ended(connections[current]))
            current = connections.size();
        connections.push_back(std::move(c));
    };
    for (tcb& conn : tcp_list) {
        const auto same = [&conn](const connection& c) { return c.tcp == &conn; };
        if (conn.remote.address == PEER_IP && std::ranges::none_of(connections, same))
            add({.tcp = &conn});
    }
    for (axcb& link : ax25_links) {
        const auto same = [&link](const connection& c) { return c.link == &link; };
        if (link.ifp && std::ranges::none_of(connections, same))
            add({.link = &link});
    }
}

void exchange(Rig& rig)
{
    bool busy = true;
    for (int round = 0; round < MOST_EXCHANGES && std::exchange(busy, false); ++round) {
        notice_connections();
        for (connection& c : connections)
            busy |= c.tcp ? exchange_tcp(rig, c) : c.link && exchange_ax25(rig, c);
    }
}

void call_port(Rig& rig, u16 port)
{
    rig.receive(*rig.bare, tcp_datagram({}, tcp_header(next_port++, port, 0, 0, SYN, WINDOW)));
    notice_connections();
}

template <u16 Port>
void call(Rig& rig, const Frame&)
{
    current = connections.size();
    call_port(rig, Port);
}

// The bytes may change the callsign.
void call_by_radio(Rig& rig, const Frame& bytes)
{
    ax25_addr caller = PEER_CALL;
    std::ranges::transform(slice(bytes, 0, AX25_CALL_SIZE), caller.bytes.begin(), [](u8 c) { return c << 1; });
    current = connections.size();
    rig.receive(*rig.radio, ax25_addresses(STATION_CALL, caller, true) + Frame{SABM});
}

// The rmtcfg client is meant to run what it gets, so it gets comments.
void queue(connection& c, const Frame& bytes)
{
    const bool is_run = c.tcp && c.tcp->remote.port == RMTCFG_PORT;
    if (is_run)
        c.unsent.push_back('#');
    for (const u8 byte : bytes) {
        c.unsent.push_back(byte);
        if (is_run && byte == '\n')
            c.unsent.push_back('#');
    }
}

void reset(Rig& rig, connection& c, const Frame&)
{
    if (c.tcp)
        send_segment(rig, c, RST);
    else if (c.link)
        send_frame(rig, *c.link, false, {DM});
}

template <void (*Act)(Rig&, connection&, const Frame&)>
void on_current(Rig& rig, const Frame& bytes)
{
    if (current < connections.size())
        Act(rig, connections[current], bytes);
}

void say(Rig&, connection& c, const Frame& bytes)
{
    queue(c, bytes);
}

void hang_up(Rig&, connection& c, const Frame&)
{
    c.closing = true;
}

void stall(Rig&, connection& c, const Frame&)
{
    c.deaf = !c.deaf;
}

void switch_to(Rig&, const Frame& bytes)
{
    current = bytes.empty() || connections.empty() ? 0 : bytes[0] % connections.size();
}

// All that the newest connection will carry. If the FTP client is waiting for one, it is made first.
void send_data(Rig& rig, const Frame& bytes)
{
    if (const tcb* waiting = tcp_list.find_if([](const tcb& t) { return t.state == tcp_state::listen && !t.clone; }))
        call_port(rig, waiting->local.port);
    if (connections.empty())
        return;
    queue(connections.back(), bytes);
    connections.back().closing = true;
}

// What follows the identifier.
void answer_query(Rig& rig, const Frame& bytes)
{
    if (const Frame& query = rig.last_sent(DOMAIN_PORT); query.size() >= 30)
        rig.receive(*rig.bare, udp_datagram({}, DOMAIN_PORT, get16(query, 20), slice(query, 28, 2) + bytes));
}

// The station has no key, so it obeys no request to stop.
void send_remote(Rig& rig, const Frame& bytes)
{
    rig.receive(*rig.bare, udp_datagram({}, REMOTE_PORT, REMOTE_PORT, bytes));
}

// clang-format off
constexpr verb VERBS[] = {
    {"call echo", call<7>},
    {"call discard", call<9>},
    {"call ftp", call<21>},
    {"call telnet", call<23>},
    {"call smtp", call<25>},
    {"call finger", call<79>},
    {"call ttylink", call<87>},
    {"call pop3", call<110>},
    {"call callbook", call<1235>},
    {"call rmtcfg", call<RMTCFG_PORT>},
    {"call ax25", call_by_radio},
    {"say", on_current<say>},
    {"hang up", on_current<hang_up>},
    {"drop", on_current<reset>},
    {"stall", on_current<stall>},
    {"switch", switch_to},
    {"data", send_data},
    {"dns", answer_query},
    {"remote", send_remote},
};
// clang-format on

}  // namespace

const fuzz_target dialogues_target = {"dialogues", VERBS, false, begin, exchange};

}  // namespace zav::test
