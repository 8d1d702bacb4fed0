// Network interfaces: the record that a driver fills in, the list of them, and the encapsulations.
// The layers above call only the record's slots, so they never know which driver is underneath.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel/list.h"
#include "kernel/packet.h"
#include "kernel/proc.h"
#include "platform/files.h"

namespace zav {

struct iface;

// How to read a frame. Apart from the first, these are the packet driver's class numbers.
enum class link_type : u16 {
    ip = 0,
    ethernet = 1,
    slip = 6,
    ax25 = 9,
    kiss = 10,
    slfp = 15,
};

// Device parameters. Those of a TNC have the numbers of their KISS commands; any number may be asked for.
enum class if_param : int {
    data = 0,
    tx_delay = 1,
    persist = 2,
    slot_time = 3,
    tx_tail = 4,
    full_duplex = 5,
    hardware = 6,
    tx_mute = 7,
    dtr = 8,
    rts = 9,
    speed = 10,
    end_delay = 11,
    group = 12,
    idle = 13,
    min = 14,
    max_key = 15,
    wait = 16,
    parity = 17,
    down = 129,
    up = 130,
    blind = 131,
    kiss_return2 = 254,
    kiss_return = 255,
};

struct if_param_range {
    i32 least;
    i32 most;
};

// What a device says of one of its parameters.
struct if_param_answer {
    std::optional<i32> value;  // as it is now; nothing if the device has no such parameter
    // The value given lay outside this, and the parameter was left alone.
    std::optional<if_param_range> refused;

    if_param_answer(std::nullopt_t) {}
    if_param_answer(std::optional<i32> now) : value(now) {}
    if_param_answer(i32 now) : value(now) {}
    static if_param_answer refusal(if_param_range range)
    {
        if_param_answer answer(std::nullopt);
        answer.refused = range;
        return answer;
    }
};

using link_addr = std::vector<u8>;

// Each takes the packet whatever happens, and gives false if it could not be sent or queued.
using if_send_fn = bool (*)(iface& out, Packet datagram, u32 gateway, u8 tos);
using if_output_fn = bool (*)(iface& out, Bytes dest, Bytes source, u16 type, Packet data);
using if_raw_fn = bool (*)(iface& out, Packet frame);

struct encap_type {
    const char* name;
    if_send_fn send;
    if_output_fn output;
    std::string (*to_text)(Bytes address);
    std::optional<link_addr> (*from_text)(std::string_view text);
    link_type type;
    size_t address_length;
};

// Filled by station/; the first row is "None".
extern const std::span<const encap_type> encap_types;

struct iface : Record {
    u32 serial = 0;  // never 0 and never used again, so it can stand for the interface where a Handle cannot
    std::string name;
    std::string description;  // ends in a newline
    u32 address = 0;
    u32 broadcast = 0;
    u32 netmask = 0;
    u16 mtu = 0;
    bool connected_mode = false;  // AX.25: IP goes over a link, not in UI frames
    bool beacon = false;
    Handle<iface> forward;  // datagrams routed here leave through that one

    u16 trace_flags = 0;
    std::string trace_name;  // of the file, while that is open
    File trace_file;         // closed: the screen

    const encap_type* encap = nullptr;
    link_type type = link_type::ip;
    link_addr hwaddr;
    unsigned device = 0;  // the driver's unit number
    unsigned serial_device = 0;
    unsigned kiss_port = 0;
    OwnedProc receiver;
    OwnedProc transmitter;

    if_send_fn send = nullptr;
    if_output_fn output = nullptr;
    if_raw_fn raw = nullptr;
    // Sets the parameter if there is a value it can take, and gives what it is now.
    if_param_answer (*ioctl)(iface&, if_param, std::optional<i32> value) = nullptr;
    void (*status)(iface&, if_param event, i32 value) = nullptr;
    void (*stop)(iface&) = nullptr;
    std::string (*show)(const iface&) = nullptr;  // the driver's own status lines

    u32 ip_sent = 0;
    u32 frames_sent = 0;
    u32 ip_received = 0;
    u32 frames_received = 0;
    i64 last_sent = 0;  // pc_clock_secs
    i64 last_received = 0;
};

// Newest first. "loopback" and "encap" are always there.
extern List<iface> if_list;
extern iface* if_loopback;
extern iface* if_encap;

// Makes the two built-in interfaces.
void if_init(if_send_fn tunnel_send);
// A new interface at the head of the list. The caller has made sure that the name is free.
iface& if_attach(std::string name, u32 address, u16 mtu);

// Called in order on an interface that is about to go: each layer forgets what it has for it. Filled by station/.
// They and the driver's stop function run under NoSwitch, so nothing can come to refer to the interface anew.
extern const std::span<void (*const)(iface&)> if_detach_hooks;
// False for the built-in interfaces.
bool if_detach(iface& ifp);
void if_detach_all();

iface* if_find_by_name(std::string_view name);
// Non-null if the address is one of this host's own.
iface* if_by_addr(u32 address);
unsigned if_mask_bits(u32 netmask);
std::string if_name_suffix(const iface& ifp, std::string_view suffix);
bool if_set_encap(iface& ifp, std::string_view name);
// A raw function that sends nothing.
bool if_discard(iface& ifp, Packet frame);
// What every raw function does for a frame that it sends.
void if_count_sent(iface& ifp);

std::optional<if_param> if_param_by_name(std::string_view text);
// Null for a number without a name.
const char* if_param_name(if_param parameter);

}  // namespace zav
