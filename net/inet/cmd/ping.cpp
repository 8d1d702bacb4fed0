#include <algorithm>

#include "apps/common/client.h"
#include "kernel/rtt.h"
#include "kernel/text.h"
#include "net/inet/cmd/commands.h"
#include "net/inet/icmp.h"
#include "net/transport/sock/io.h"

namespace zav {

bool icmp_echo_accept = true;

namespace {

// The identification of a request for whose reply no process waits.
constexpr u16 ONE_SHOT_ID = 0xFFFF;

// The data of a request: our millisecond clock, least significant byte first, and then the filling.
constexpr size_t STAMP_SIZE = 4;
constexpr u8 FILLING = 0x55;

constexpr size_t SENDER_STACK = 300;
constexpr u32 REPLIES_PER_BANNER = 20;

struct ping_state {
    u32 target = 0;
    u16 len = 0;
    u32 interval = 0;      // ms
    bool incflag = false;  // each request goes to the next address
    u32 sent = 0;
    u32 rcvd = 0;
    rtt_estimate rtt;
};

void icmp_echo_send(const Socket& s, u32 target, u16 seq, u16 id, u16 len)
{
    std::vector<u8> data(STAMP_SIZE + len, FILLING);
    const i64 now = pc_clock_ms();
    for (size_t i = 0; i < STAMP_SIZE; ++i)
        data[i] = static_cast<u8>(now >> 8 * i);

    Packet request = buf_from_bytes(data);
    icmp_hdr_encode({.type = ICMP_ECHO, .id = id, .seq = seq}, request);
    ++icmp_mib[icmpOutEchos].value;
    ++icmp_mib[icmpOutMsgs].value;
    const sock_addr to = ipsock{target};
    sock_send_buf(s, std::move(request), &to);
}

std::optional<u32> round_trip_ms(Packet& data)
{
    const auto bytes = buf_pull_array<STAMP_SIZE>(data);
    if (!bytes)
        return std::nullopt;
    u32 stamp = 0;
    for (size_t i = 0; i < STAMP_SIZE; ++i)
        stamp |= u32{(*bytes)[i]} << 8 * i;
    return static_cast<u32>(pc_clock_ms()) - stamp;
}

u16 echo_id(const sock* s)
{
    return static_cast<u16>(sock_number(s));
}

[[noreturn]] void pingtx(const Socket& s, ping_state& ping)
{
    for (;;) {
        const u16 seq = static_cast<u16>(ping.sent++);
        if (ping.incflag)
            icmp_echo_send(s, ping.target++, 0, ONE_SHOT_ID, ping.len);
        else
            icmp_echo_send(s, ping.target, seq, echo_id(s), ping.len);
        proc_pause(ping.interval);
    }
}

void icmp_ping_banner(const session& sp, const ping_state& ping)
{
    sock_out_printf("Pinging %s (%s); data %u interval %u ms:\n", sp.name.c_str(), addr_to_text(ping.target).c_str(),
                    ping.len, ping.interval);
    sock_out_string("      sent      rcvd    %       rtt   avg rtt      mdev\n");
}

void show_reply(const session& sp, ping_state& ping, u32 rtt)
{
    if (++ping.rcvd == 1)
        ping.rtt = {.srtt = rtt};
    else
        rtt_update(ping.rtt, rtt);
    if (ping.rcvd % REPLIES_PER_BANNER == 0)
        icmp_ping_banner(sp, ping);
    const u64 percent = (u64{100} * ping.rcvd + ping.sent / 2) / std::max<u32>(ping.sent, 1);
    sock_out_printf("%10u%10u%5u%10u%10u%10u\n", ping.sent, ping.rcvd, static_cast<u32>(percent), rtt,
                    static_cast<u32>(ping.rtt.srtt), static_cast<u32>(ping.rtt.mdev));
}

// Runs until the operator closes or resets the session.
void ping_repeatedly(const session& sp, ping_state& ping)
{
    const Socket s = sp.network.get();
    const OwnedProc sender(proc_create("pingtx", SENDER_STACK, [&] { pingtx(s, ping); }));
    if (!sender) {
        sock_out_string("No space!!\n");
        return;
    }
    icmp_ping_banner(sp, ping);
    for (Packet data; sock_recv_buf(s, data) >= 0; data = {}) {
        const std::optional<icmp_msg_hdr> icmp = icmp_hdr_decode(data);
        if (!icmp || icmp->type != ICMP_ECHO_REPLY || icmp->id != echo_id(s))
            continue;
        if (const std::optional<u32> rtt = round_trip_ms(data))
            show_reply(sp, ping, *rtt);
    }
}

}  // namespace

int cmd_ping(Args args)
{
    // What is left of the largest datagram after the headers and the time stamp.
    constexpr i64 MOST_DATA = static_cast<i64>(IP_LENGTH_MAX - IP_HDR_SIZE - ICMP_HDR_SIZE - STAMP_SIZE);
    const std::optional<i64> len = args.size() > 2 ? txt_number(args[2], 0, MOST_DATA) : 0;
    if (!len) {
        sock_out_printf("Length must be 0 to %lld\n", static_cast<long long>(MOST_DATA));
        return 1;
    }
    OwnedSession sp = client_open(args[1], session_type::ping);
    if (!sp)
        return 1;
    if (!client_socket(*sp, sock_family::internet, sock_kind::raw, IP_PROTO_ICMP))
        return client_leave(std::move(sp), 1);
    ping_state ping = {
        .target = client_resolve(args[1], client_wording::host_unknown),
        .len = static_cast<u16>(*len),
        .interval = static_cast<u32>(args.size() > 3 ? txt_decimal(args[3]) : 0),
        .incflag = args.size() > 4,
    };
    if (ping.target == 0)
        return client_leave(std::move(sp), 1);

    if (ping.interval == 0)
        icmp_echo_send(sp->network.get(), ping.target, 0, ONE_SHOT_ID, ping.len);
    else
        ping_repeatedly(*sp, ping);
    return 0;
}

void icmp_echo_reply_show(u32 source, const icmp_msg_hdr& icmp, Packet data)
{
    if (!icmp_echo_accept || icmp.id != ONE_SHOT_ID)
        return;
    if (const std::optional<u32> rtt = round_trip_ms(data))
        sock_out_printf("%s: rtt %u\n", addr_to_text(source).c_str(), *rtt);
}

}  // namespace zav
