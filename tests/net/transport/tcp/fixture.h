// A scripted TCP peer on the recording interface.
// Segments read as "FLAGS seq[+length] ack", with both numbers counted from their side's SYN: "AP 1+5 1".
#pragma once

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/tcp/tcp.h"
#include "tests/support/link.h"

namespace zav::test {

using Segments = std::vector<std::string>;

class Tcp : public Scenario {
protected:
    static constexpr u16 PORT = 4000;
    static constexpr u32 PEER_ISS = 0xFFFF'FF00;  // so that every longer exchange wraps
    static constexpr std::string_view FLAG_LETTERS = "FSRPA";

    // What the peer puts into its segments.
    struct {
        ip_fields ip;
        u16 port = 5000;
        u16 station_port = PORT;
        u16 window = 8192;
        Frame options;
    } peer;

    std::optional<Link> link;
    OwnedSocket listener;
    OwnedSocket s;
    u32 station_iss = 0;
    Frame last;  // the last segment heard
    Frame data_heard;

    void SetUp() override
    {
        Scenario::SetUp();
        link.emplace();
        run("route add default if0");
    }

    void TearDown() override
    {
        s.reset();
        listener.reset();
        link.reset();
        Scenario::TearDown();
    }

    // The byte that a stream has at sequence number `seq` is always the same.
    static Frame stream(size_t seq, size_t length) { return slice(pattern(seq + length), seq); }

    Frame segment(std::string_view words) const
    {
        const std::vector<std::string> fields = txt_split(words);
        const size_t plus = fields[1].find('+');
        const auto seq = static_cast<u32>(std::stol(fields[1]));
        const size_t length = plus == std::string::npos ? 0 : std::stoul(fields[1].substr(plus + 1));
        size_t flags = 0;
        for (const char letter : fields[0])
            flags |= size_t{1} << FLAG_LETTERS.find(letter);
        const u32 ack = fields.size() > 2 ? station_iss + static_cast<u32>(std::stol(fields[2])) : 0;
        const Frame header = be16(peer.port) + be16(peer.station_port) + be32(PEER_ISS + seq) + be32(ack) +
                             be16((5 + peer.options.size() / 4) << 12 | flags) + be16(peer.window) + be32(0);
        return tcp_datagram(peer.ip, header + peer.options + (length ? stream(seq, length) : Frame()));
    }

    // What the station has sent since the last call.
    Segments heard()
    {
        Segments segments;
        for (const Frame& datagram : link->take()) {
            if (datagram[9] == IP_PROTO_TCP)
                segments.push_back(read_segment(datagram));
        }
        return segments;
    }

    // Sends a segment, and gives the answers.
    Segments say(std::string_view words)
    {
        link->inject(segment(words));
        return heard();
    }

    void listen(bool server = true)
    {
        listener = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_bind(listener, ipsock{0, PORT}) && sock_listen(listener, server));
    }

    // The peer calls, and `s` is the connection. No call on it ever blocks.
    void accept()
    {
        if (!listener)
            listen();
        ASSERT_THAT(say("S 0"), ElementsAre("SA 0 1"));
        peer.options.clear();
        ASSERT_THAT(say("A 1 1"), IsEmpty());
        s.reset(sock_accept(listener));
        s->noblock = true;
    }

    // The station calls from `s`, and its SYN is left unanswered.
    void call()
    {
        s = sock_create(sock_family::internet, sock_kind::stream);
        s->noblock = true;
        ASSERT_TRUE(sock_bind(s, ipsock{0, PORT}));
        ASSERT_FALSE(sock_connect(s, ipsock{peer.ip.source, peer.port}));
        ASSERT_EQ(sock_errno, SOCK_WOULD_BLOCK);
    }

    Segments write(size_t length)
    {
        sock_send_data(s, stream(1 + written_, length));
        written_ += length;
        return heard();
    }

    Frame read()
    {
        Packet data;
        sock_recv_buf(s, data);
        return frame_of(data);
    }

    Segments shut()
    {
        sock_shutdown(s, sock_how::sending);
        return heard();
    }

    // The time until the station next sends something, to the clock's tick.
    i64 ms_until_sent()
    {
        const i64 start = pc_clock_ms();
        EXPECT_TRUE(eventually([&] { return !heard().empty(); }, 100'000));
        return pc_clock_ms() - start;
    }

    tcb* conn() const { return tcp_tcb_find({STATION_IP, peer.station_port}, {peer.ip.source, peer.port}); }
    std::string state() const { return conn() ? tcp_state_name(conn()->state) : "gone"; }
    u16 window_offered() const { return get16(last, 14); }

private:
    size_t written_ = 0;

    std::string read_segment(const Frame& datagram)
    {
        last = ip_payload(datagram);
        EXPECT_EQ(transport_checksum(get32(datagram, 12), get32(datagram, 16), IP_PROTO_TCP, last), 0);
        std::string text;
        for (const char letter : std::string_view("SRAFP")) {
            if (last[13] >> FLAG_LETTERS.find(letter) & 1)
                text += letter;
        }
        const bool has_ack = text.find('A') != std::string::npos;
        if (text[0] == 'S')
            station_iss = get32(last, 4);
        text += " " + std::to_string(text == "RA" ? get32(last, 4) : get32(last, 4) - station_iss);

        const Frame data = slice(last, (last[12] >> 4) * size_t{4});
        data_heard.insert(data_heard.end(), data.begin(), data.end());
        if (!data.empty())
            text += "+" + std::to_string(data.size());
        return has_ack ? text + " " + std::to_string(get32(last, 8) - PEER_ISS) : text;
    }
};

}  // namespace zav::test
