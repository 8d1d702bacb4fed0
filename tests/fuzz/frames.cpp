// Frames on every type of link. A length or checksum that a script leaves zero is filled in, and sequence numbers
// count from those that the station expects, so that a mutated frame still gets past the first checks.

#include "ax25/link.h"
#include "net/if/asy/framing.h"
#include "net/transport/tcp/tcb.h"
#include "tests/fuzz/rig.h"

namespace zav::test {

namespace {

enum : u8 { ICMP = 1, TCP = 6, UDP = 17, AX25_IN_IP = 93, IP_IN_IP = 94 };
constexpr u16 DOMAIN_PORT = 53;
constexpr u8 PID_IP = 0xCC;

// Declared ahead because the two call each other: IP can carry AX.25 and AX.25 can carry IP. Each
// level strips at least its headers, so the nesting ends.
Frame repaired_ax25(Rig& rig, Frame frame);
Frame repaired_ip(Rig& rig, Frame datagram);

// Overwrites in place and never extends, so the caller must have checked that the bytes fit.
void put(Frame& frame, size_t at, const Frame& bytes)
{
    std::ranges::copy(bytes, frame.begin() + at);
}

// Only a zero field is replaced. A wrong value written by the script stays wrong and reaches the
// station's own check.
void fill_in(Frame& frame, size_t at, size_t value)
{
    if (get16(frame, at) == 0)
        put(frame, at, be16(value));
}

// Port 0 stands for the one from which the station last sent to the source port.
void fill_in_port(Rig& rig, Frame& segment)
{
    // The 28 bytes are an IP header of 20 and the first 8 of what it carries, whose first field is
    // the source port.
    if (const Frame& asked = rig.last_sent(get16(segment, 0)); asked.size() >= 28)
        fill_in(segment, 2, get16(slice(asked, 20), 0));
}

// The port comes first because the connection is looked up by it, and the checksum last because it
// covers everything changed before.
void repair_tcp(Rig& rig, u32 source, u32 dest, Frame& segment)
{
    fill_in_port(rig, segment);
    // The script's numbers are offsets: 0 becomes exactly the number expected and 5 lies five
    // beyond it, wrapping at 32 bits. Without a connection they are sent as written.
    if (const tcb* conn = tcp_tcb_find({dest, get16(segment, 2)}, {source, get16(segment, 0)}))
        put(segment, 4, be32(get32(segment, 4) + conn->rcv.nxt) + be32(get32(segment, 8) + conn->snd.nxt));
    fill_in(segment, 16, transport_checksum(source, dest, TCP, segment));
}

void repair_udp(Rig& rig, u32 source, u32 dest, Frame& segment)
{
    fill_in_port(rig, segment);
    // A reply from the DNS port gets the identifier of the station's last query, found at 28,
    // after 20 bytes of IP and 8 of UDP. For other ports the value is 0, which changes nothing.
    if (const Frame& query = rig.last_sent(DOMAIN_PORT); query.size() >= 30 && segment.size() >= 10)
        fill_in(segment, 8, get16(segment, 0) == DOMAIN_PORT ? get16(query, 28) : 0);
    fill_in(segment, 4, segment.size());
    fill_in(segment, 6, transport_checksum(source, dest, UDP, segment));
}

// The frame check sequence of HDLC: a bit-reversed CRC-16, complemented and sent low byte first.
// The text "123456789" gives 906E, appended as 6E 90.
Frame with_fcs(const Frame& frame)
{
    unsigned crc = 0xFFFF;
    for (const u8 byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (crc & 1 ? 0x8408 : 0);
    }
    return frame + Frame{static_cast<u8>(~crc), static_cast<u8>(~crc >> 8)};
}

// The minimum sizes protect the fixed offsets used by each repair, so a shorter payload goes out
// as it is.
Frame repaired_payload(Rig& rig, const Frame& header, Frame payload)
{
    const u8 protocol = header[9];
    if (protocol == TCP && payload.size() >= 20)
        repair_tcp(rig, get32(header, 12), get32(header, 16), payload);
    else if (protocol == UDP && payload.size() >= 8)
        repair_udp(rig, get32(header, 12), get32(header, 16), payload);
    else if (protocol == ICMP && payload.size() >= 4)
        fill_in(payload, 2, checksum(payload));
    else if (protocol == IP_IN_IP)
        return repaired_ip(rig, payload);
    else if (protocol == AX25_IN_IP)
        return with_fcs(repaired_ax25(rig, payload));
    return payload;
}

Frame repaired_ip(Rig& rig, Frame datagram)
{
    // The low half of the first byte counts 4-byte words: 45 gives 5 x 4 = 20. A header that is
    // too short or cut off is passed on unrepaired, so that the station sees it too.
    const size_t length = datagram.empty() ? 0 : (datagram[0] & 0x0F) * size_t{4};
    if (length < 20 || datagram.size() < length)
        return datagram;
    Frame header = slice(datagram, 0, length);
    Frame payload = slice(datagram, length);
    // The mask covers the more-fragments flag and the offset, but not don't-fragment. A fragment
    // holds only part of a segment, so no length or checksum can be worked out for it.
    if (const bool fragment = get16(header, 6) & 0x3FFF; !fragment)
        payload = repaired_payload(rig, header, payload);
    // After the payload, which may have grown by a check sequence, and before the header checksum,
    // which covers this length.
    fill_in(header, 2, length + payload.size());
    fill_in(header, 10, checksum(header));
    return header + payload;
}

Frame repaired_ax25(Rig& rig, Frame frame)
{
    // The low bit of an address's last byte marks the end of the list. With two addresses the
    // control byte is at 14, and each repeater moves it on by 7.
    size_t at = 2 * AX25_ADDR_SIZE;
    while (at < frame.size() && !(frame[at - 1] & 1))
        at += AX25_ADDR_SIZE;
    if (at >= frame.size())
        return frame;
    const axcb* link = ax25_cb_find(ax25_addr_from(frame), ax25_addr_from(slice(frame, AX25_ADDR_SIZE)));
    // Frames whose two low bits are both set carry no sequence numbers and are left alone.
    if (u8& control = frame[at]; link && (control & 3) != 3) {
        const unsigned ns = control & 1 ? control : control + (link->vr << 1);
        // Adds the link's counters modulo 8 and keeps the poll bit. With vs 3 and vr 6, control 00
        // becomes 60 + 0C = 6C. A supervisory frame keeps its low four bits, which hold its type
        // and no send number.
        control = static_cast<u8>(((control & 0xF0) + (link->vs << 5)) | (ns & 0x0F));
    }
    // Compared as a slice, so that a frame ending at its control byte simply does not match.
    const bool carries_ip = slice(frame, at + 1, 1) == Frame{PID_IP};
    return carries_ip ? slice(frame, 0, at + 2) + repaired_ip(rig, slice(frame, at + 2)) : frame;
}

void from_peer(Rig& rig, u8 protocol, const Frame& payload)
{
    // Length and checksum are left zero here for repaired_ip to fill in.
    const Frame header = hex("4500 0000 0001 0000 40") + Frame{protocol, 0, 0} + be32(PEER_IP) + be32(STATION_IP);
    rig.receive(*rig.bare, repaired_ip(rig, header + payload));
}

void on_the_air(Rig& rig, const Frame& frame)
{
    rig.receive(*rig.radio, repaired_ax25(rig, frame));
}

void on_ethernet(Rig& rig, const Frame& frame)
{
    // Other types, such as ARP, pass unchanged behind their 14-byte header.
    const bool carries_ip = slice(frame, 12, 2) == hex("0800");
    rig.receive(*rig.ether, carries_ip ? slice(frame, 0, 14) + repaired_ip(rig, slice(frame, 14)) : frame);
}

void from_tnc(Rig& rig, const Frame& frame)
{
    // The first byte belongs to KISS and not to the AX.25 frame, so it is set aside during the
    // repair.
    rig.receive(*rig.radio, slice(frame, 0, 1) + repaired_ax25(rig, slice(frame, 1)), link_type::kiss);
}

void on_serial_line(Rig& rig, const Frame& bytes)
{
    // The decoder lives for one call: the bytes may hold several frames, and one left unfinished
    // at the end is dropped.
    asy_decoder decoder;
    for (const u8 byte : bytes) {
        if (const Packet frame = asy_frame_decode(decoder, byte))
            from_tnc(rig, frame_of(frame));
    }
}

// clang-format off
constexpr verb VERBS[] = {
    // Whole frames.
    {"ether", on_ethernet},
    {"ip", [](Rig& rig, const Frame& bytes) { rig.receive(*rig.bare, repaired_ip(rig, bytes)); }},
    {"slip", [](Rig& rig, const Frame& bytes) { rig.receive(*rig.bare, repaired_ip(rig, bytes), link_type::slip); }},
    {"ax25", on_the_air},
    {"kiss", from_tnc},
    {"serial", on_serial_line},
    // What follows the IP header, from the peer.
    {"icmp", [](Rig& rig, const Frame& bytes) { from_peer(rig, ICMP, bytes); }},
    {"tcp", [](Rig& rig, const Frame& bytes) { from_peer(rig, TCP, bytes); }},
    {"udp", [](Rig& rig, const Frame& bytes) { from_peer(rig, UDP, bytes); }},
    {"axip", [](Rig& rig, const Frame& bytes) { from_peer(rig, AX25_IN_IP, bytes); }},
    // An ICMP header, which is sent with the start of the station's last datagram.
    {"bounce", [](Rig& rig, const Frame& bytes) { from_peer(rig, ICMP, bytes + slice(rig.last_sent(), 0, 28)); }},
    // What follows the AX.25 addresses, from the peer.
    {"command", [](Rig& rig, const Frame& bytes) { on_the_air(rig, ax25_addresses(STATION_CALL, PEER_CALL, true) + bytes); }},
    {"response", [](Rig& rig, const Frame& bytes) { on_the_air(rig, ax25_addresses(STATION_CALL, PEER_CALL, false) + bytes); }},
};
// clang-format on

}  // namespace

// Names no begin or exchange function, because each verb finishes its work in one call and nothing
// is remembered here between them.
const fuzz_target frames_target = {"frames", VERBS, true};

}  // namespace zav::test
