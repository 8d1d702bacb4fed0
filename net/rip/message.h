// RIP messages (RFC 1058): a four-byte header and a run of route entries, and their codec.
// Nothing is checked here beyond the length.
#pragma once

#include <optional>

#include "kernel/packet.h"

namespace zav {

constexpr u16 RIP_PORT = 520;
constexpr u8 RIP_VERSION = 1;
constexpr size_t RIP_HDR_SIZE = 4;
constexpr size_t RIP_ENTRY_SIZE = 20;
constexpr u16 RIP_FAMILY_IP = 2;

enum : u8 {
    RIP_REQUEST = 1,
    RIP_RESPONSE = 2,
};

struct rip_hdr {
    u8 command = 0;
    u8 version = 0;
};

struct rip_entry {
    u16 family = RIP_FAMILY_IP;
    u32 address = 0;
    u32 metric = 0;
};

// Each pulls its bytes off the front. Nothing if too few are left.
std::optional<rip_hdr> rip_hdr_read(Packet& message);
std::optional<rip_entry> rip_entry_read(Packet& message);

// False when memory is short.
Packet rip_message_encode(u8 command, std::span<const rip_entry> entries);

}  // namespace zav
