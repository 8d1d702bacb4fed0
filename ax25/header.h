// The fields in front of an AX.25 frame's data: the addresses, the control byte and the protocol identifier.
// This is the wire format of AX.25 version 2.0, and nothing of its procedures.
#pragma once

#include "ax25/address.h"
#include "kernel/packet.h"

namespace zav {

constexpr size_t AX25_MAX_DIGIS = 7;

// The digipeaters that a frame passes, in that order.
class ax25_path {
public:
    // False if there is no room for another.
    bool add(const ax25_addr& digipeater);

    size_t size() const { return size_; }
    ax25_addr& operator[](size_t i) { return hops_[i]; }
    const ax25_addr& operator[](size_t i) const { return hops_[i]; }
    const ax25_addr* begin() const { return hops_.data(); }
    const ax25_addr* end() const { return hops_.data() + size_; }

private:
    std::array<ax25_addr, AX25_MAX_DIGIS> hops_;
    u8 size_ = 0;
};

// In the SSID byte of an address on the wire.
constexpr u8 AX25_LAST_ADDRESS = 0x01;
constexpr u8 AX25_COMMAND_BIT = 0x80;  // destination and source
constexpr u8 AX25_REPEATED = 0x80;     // digipeaters

// A frame of version 1 is neither a command nor a response.
enum class ax25_cmdrsp { none, command, response };

struct ax25_hdr {
    ax25_addr destination;
    ax25_addr source;
    ax25_path digipeaters;
    size_t nrepeated = 0;  // never more than there are digipeaters
    ax25_cmdrsp cmdrsp = ax25_cmdrsp::none;
};

// Puts the address field in front of the frame. May wait for memory.
void ax25_hdr_build(const ax25_hdr& header, Packet& frame);
// Takes the address field off the frame. The addresses keep the bits that they had on the wire.
std::optional<ax25_hdr> ax25_hdr_parse(Packet& frame);

// A control byte without its sequence numbers and poll/final bit. A peer may send values that have no name.
enum class lapb_type : u8 {
    i = 0x00,
    rr = 0x01,
    rnr = 0x05,
    rej = 0x09,
    ui = 0x03,
    dm = 0x0F,
    sabm = 0x2F,
    disc = 0x43,
    ua = 0x63,
    frmr = 0x87,
};

constexpr u8 LAPB_POLL_FINAL = 0x10;
constexpr unsigned LAPB_MODULUS = 8;

// I and supervisory frames carry N(R); unnumbered ones do not.
constexpr bool lapb_is_numbered(u8 control)
{
    return (control & 0x03) != 0x03;
}

constexpr lapb_type lapb_ctl_decode(u8 control)
{
    if ((control & 0x01) == 0)
        return lapb_type::i;
    return static_cast<lapb_type>(control & (lapb_is_numbered(control) ? 0x0F : ~LAPB_POLL_FINAL));
}

constexpr unsigned lapb_ctl_ns(u8 control)
{
    return (control >> 1) % LAPB_MODULUS;
}

constexpr unsigned lapb_ctl_nr(u8 control)
{
    return control >> 5;
}

// Leaves out the sequence numbers that the type does not have.
constexpr u8 lapb_ctl_encode(lapb_type type, bool poll_final = false, unsigned nr = 0, unsigned ns = 0)
{
    const u8 code = static_cast<u8>(type);
    return static_cast<u8>(code | (poll_final ? LAPB_POLL_FINAL : 0) | (lapb_is_numbered(code) ? nr << 5 : 0) |
                           (type == lapb_type::i ? ns << 1 : 0));
}

// Protocol identifiers: the first byte of an I or UI frame's information.
enum : u8 {
    AX25_PID_X25 = 0x01,
    AX25_PID_SEGMENT = 0x08,
    AX25_PID_TEXNET = 0xC3,
    AX25_PID_IP = 0xCC,
    AX25_PID_ARP = 0xCD,
    AX25_PID_RARP = 0xCE,
    AX25_PID_NETROM = 0xCF,
    AX25_PID_TEXT = 0xF0,
};

// The byte after AX25_PID_SEGMENT.
constexpr u8 AX25_SEGMENT_FIRST = 0x80;
constexpr u8 AX25_SEGMENT_REMAINING = 0x7F;

}  // namespace zav
