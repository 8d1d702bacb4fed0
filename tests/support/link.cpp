#include "tests/support/link.h"

#include <algorithm>
#include <map>

#include "net/if/input.h"
#include "net/if/trace.h"

namespace zav::test {

namespace {

constexpr u8 ICMP = 1;
constexpr u8 TCP = 6;
constexpr u8 UDP = 17;

std::map<unsigned, Link*> links;  // by unit number
unsigned next_unit = 1000;        // beyond those of any driver

void set16(Frame& frame, size_t at, u16 value)
{
    frame.at(at) = static_cast<u8>(value >> 8);
    frame.at(at + 1) = static_cast<u8>(value);
}

}  // namespace

Frame operator+(Frame head, const Frame& tail)
{
    std::ranges::copy(tail, std::back_inserter(head));
    return head;
}

Frame text(std::string_view characters)
{
    return {characters.begin(), characters.end()};
}

Frame be16(size_t value)
{
    return {static_cast<u8>(value >> 8), static_cast<u8>(value)};
}

Frame be32(u32 value)
{
    return be16(value >> 16) + be16(value);
}

Frame pattern(size_t size)
{
    Frame bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i % 251);
    return bytes;
}

Frame slice(const Frame& frame, size_t at, size_t count)
{
    at = std::min(at, frame.size());
    return {frame.begin() + at, frame.begin() + at + std::min(count, frame.size() - at)};
}

u16 get16(const Frame& frame, size_t at)
{
    return static_cast<u16>(frame.at(at) << 8 | frame.at(at + 1));
}

u32 get32(const Frame& frame, size_t at)
{
    return u32{get16(frame, at)} << 16 | get16(frame, at + 2);
}

u16 checksum(const Frame& bytes)
{
    u32 sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        sum += i % 2 ? bytes[i] : bytes[i] << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<u16>(~sum);
}

u16 transport_checksum(u32 source, u32 dest, u8 protocol, const Frame& segment)
{
    return checksum(be32(source) + be32(dest) + be16(protocol) + be16(segment.size()) + segment);
}

Frame ip_datagram(const ip_fields& ip, const Frame& payload)
{
    const size_t words = 5 + (ip.options.size() + 3) / 4;
    Frame header = Frame{static_cast<u8>(0x40 | words), ip.tos} + be16(words * 4 + payload.size()) + be16(ip.id) +
                   be16(ip.fragment) + Frame{ip.ttl, ip.protocol, 0, 0} + be32(ip.source) + be32(ip.dest) + ip.options;
    header.resize(words * 4);
    set16(header, 10, checksum(header));
    return header + payload;
}

Frame udp_datagram(ip_fields ip, u16 source_port, u16 dest_port, const Frame& data)
{
    ip.protocol = UDP;
    Frame udp = be16(source_port) + be16(dest_port) + be16(8 + data.size()) + be16(0) + data;
    const u16 sum = transport_checksum(ip.source, ip.dest, UDP, udp);
    set16(udp, 6, sum ? sum : 0xFFFF);
    return ip_datagram(ip, udp);
}

Frame icmp_datagram(ip_fields ip, u8 type, u8 code, u32 rest, const Frame& data)
{
    ip.protocol = ICMP;
    Frame icmp = Frame{type, code, 0, 0} + be32(rest) + data;
    set16(icmp, 2, checksum(icmp));
    return ip_datagram(ip, icmp);
}

Frame tcp_datagram(ip_fields ip, Frame segment)
{
    ip.protocol = TCP;
    set16(segment, 16, transport_checksum(ip.source, ip.dest, TCP, segment));
    return ip_datagram(ip, segment);
}

Frame ip_payload(const Frame& datagram)
{
    const size_t header = (datagram.at(0) & 0x0F) * size_t{4};
    return slice(datagram, header, get16(datagram, 2) - header);
}

Frame ether_frame(const Frame& dest, const Frame& source, u16 type, const Frame& payload)
{
    return dest + source + be16(type) + payload;
}

Frame arp_message(u16 opcode, const Frame& sender, u32 sender_ip, const Frame& target, u32 target_ip)
{
    return hex(sender.size() == 7 ? "0003 00cc 07 04" : "0001 0800 06 04") + be16(opcode) + sender + be32(sender_ip) +
           target + be32(target_ip);
}

Link::Link(const link_fields& fields) : ifp(&if_attach(fields.name, fields.address, fields.mtu))
{
    ifp->device = next_unit++;
    ifp->hwaddr = fields.hwaddr;
    ifp->raw = record;
    if (fields.encapsulation.empty())
        ifp->send = [](iface& out, Packet datagram, u32, u8) { return out.raw(out, std::move(datagram)); };
    else
        EXPECT_TRUE(if_set_encap(*ifp, fields.encapsulation)) << fields.encapsulation;
    links[ifp->device] = this;
}

Link::~Link()
{
    std::erase_if(links, [this](const auto& entry) { return entry.second == this; });
}

bool Link::record(iface& out, Packet frame)
{
    trace_dump(&out, TRACE_SENT, out.type, frame);
    if_count_sent(out);
    if (const auto found = links.find(out.device); found != links.end())
        found->second->sent_.push_back(frame_of(frame));
    return true;
}

void Link::inject(const Frame& frame) const
{
    Packet packet = buf_from_bytes(frame);
    ASSERT_TRUE(ifp) << "the interface has been detached";
    netin_post(ifp, ifp->type, std::move(packet));
    Scenario::settle();
}

std::vector<Frame> Link::take()
{
    Scenario::settle();
    return std::exchange(sent_, {});
}

Frame Link::take_one()
{
    const std::vector<Frame> frames = take();
    EXPECT_EQ(frames.size(), 1u) << testing::PrintToString(frames);
    return frames.size() == 1 ? frames[0] : Frame();
}

}  // namespace zav::test
