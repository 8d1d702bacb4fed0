// The recording interface: scenarios inject frames into the station through it and take the frames that it sends.
// The builders follow the RFCs and share nothing with the station's own encoders.
#pragma once

#include "net/if/iface.h"
#include "tests/support/scenario.h"

namespace zav::test {

Frame operator+(Frame head, const Frame& tail);
Frame text(std::string_view characters);
Frame be16(size_t value);
Frame be32(u32 value);
// Bytes that differ from their neighbours, so that one out of place shows.
Frame pattern(size_t size);
// Up to `count` bytes from `at` on.
Frame slice(const Frame& frame, size_t at, size_t count = SIZE_MAX);
u16 get16(const Frame& frame, size_t at);
u32 get32(const Frame& frame, size_t at);

constexpr u32 ip4(u32 a, u32 b, u32 c, u32 d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

constexpr u32 STATION_IP = ip4(192, 0, 2, 1);
constexpr u32 PEER_IP = ip4(192, 0, 2, 2);
inline const Frame STATION_MAC = {2, 0, 0, 0, 0, 1};
inline const Frame PEER_MAC = {2, 0, 0, 0, 0, 2};
inline const Frame BROADCAST_MAC = Frame(6, 0xFF);

// The Internet checksum: 0 over bytes whose checksum field is right.
u16 checksum(const Frame& bytes);
// The same with the pseudo-header of TCP and UDP in front.
u16 transport_checksum(u32 source, u32 dest, u8 protocol, const Frame& segment);

struct ip_fields {
    u32 source = PEER_IP;
    u32 dest = STATION_IP;
    u8 protocol = 0;
    u8 ttl = 64;
    u8 tos = 0;
    u16 id = 1;
    u16 fragment = 0;  // flags and offset, as on the wire
    Frame options;     // padded with zeros
};

// Whole datagrams, with lengths and checksums filled in. All but the first set the protocol themselves.
Frame ip_datagram(const ip_fields& ip, const Frame& payload);
Frame udp_datagram(ip_fields ip, u16 source_port, u16 dest_port, const Frame& data);
// `rest` is the second word of the header: identifier and sequence number, pointer or gateway.
Frame icmp_datagram(ip_fields ip, u8 type, u8 code, u32 rest, const Frame& data = {});
// `segment` is a TCP header, with zero for its checksum, and the data.
Frame tcp_datagram(ip_fields ip, Frame segment);
// What follows the header of a datagram, up to its total length.
Frame ip_payload(const Frame& datagram);

Frame ether_frame(const Frame& dest, const Frame& source, u16 type, const Frame& payload);
// For Ethernet, or with addresses of seven bytes for AX.25.
Frame arp_message(u16 opcode, const Frame& sender, u32 sender_ip, const Frame& target, u32 target_ip);

struct link_fields {
    std::string name = "if0";
    std::string encapsulation;  // "Ethernet", "AX25", or empty for bare IP datagrams
    Frame hwaddr;
    u32 address = STATION_IP;
    u16 mtu = 1500;
};

// Attaches an interface; routes are the test's business. Make it after SetUp, in the test or in a std::optional.
class Link {
public:
    explicit Link(const link_fields& fields = {});
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    // Puts the frame on the input queue, and settles.
    void inject(const Frame& frame) const;
    // Settles, and gives the frames sent since the last call.
    std::vector<Frame> take();
    // The same where exactly one is expected; anything else fails the test and gives an empty frame.
    Frame take_one();

    Handle<iface> ifp;

private:
    static bool record(iface& out, Packet frame);

    std::vector<Frame> sent_;
};

}  // namespace zav::test
