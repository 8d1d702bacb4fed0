// The driver of up to five 8250, 16450 or 16550A serial ports: a ring of received bytes, a queue of packets to send,
// speed, parity and the modem lines. It only moves bytes; what they mean is the attached interface's business.
#pragma once

#include "net/if/iface.h"

namespace zav {

constexpr size_t ASY_PORTS = 5;

// A modem line counts for flow or line control only once it has been seen to change.
enum class asy_signal : u8 { found_off, found_on, moved_off, moved_on, blind };

struct asy_settings {
    u16 base = 0;
    unsigned irq = 0;
    bool chain = false;         // pass each interrupt on to the handler that had the IRQ before
    std::optional<u8> trigger;  // wakes the reader at once; other bytes wait for the tick
    bool force_fifo = false;
};

struct asy_ring {
    HeapBytes buffer;
    size_t read_at = 0;
    size_t count = 0;
};

struct asy_counters {
    u32 rx_interrupts = 0;
    u32 rx_chars = 0;
    u32 hardware_overruns = 0;
    u32 hardware_high = 0;  // the most bytes taken in one interrupt
    u32 fifo_timeouts = 0;
    u32 software_overruns = 0;
    u32 ring_high = 0;
    u32 tx_interrupts = 0;
    u32 tx_chars = 0;
    u32 tx_timeouts = 0;
    u32 modem_interrupts = 0;
};

// What the machine looked like before the port was set up.
struct asy_saved {
    void (*vector)() = nullptr;
    bool irq_enabled = false;
    u16 divisor = 0;
    u8 lcr = 0;
    u8 ier = 0;
    u8 mcr = 0;
};

struct asy {
    iface* ifp = nullptr;  // null: the port is free
    asy_settings settings;
    asy_saved saved;
    u32 speed = 0;
    bool fifo = false;

    asy_ring ring;
    bool held = false;  // the ring is full, and the receive interrupt is off until the reader has made room
    PacketQueue send_queue;
    bool sending = false;  // the transmit process holds a packet
    Bytes block;           // what is left of the buffer being sent

    asy_signal cts = asy_signal::found_off;
    asy_signal rlsd = asy_signal::found_off;
    asy_counters counters;
};

// An interface's `device` is the index of its port.
extern std::array<asy, ASY_PORTS> asy_ports;

// Null for an interface that is no serial line.
asy* asy_port_of(const iface& ifp);

// Takes the free port that `ifp.device` names. The speed is as found until asy_set_speed.
void asy_port_init(iface& ifp, const asy_settings& settings, HeapBytes ring);
void asy_port_stop(asy& port);

// Prints for whoever gave the command, and so may wait. Filled by station/.
extern bool (*const asy_report)(std::string_view text);

// False for a speed that the driver does not offer. Its complaint ends where the caller is to print the speed kept.
bool asy_set_speed(asy& port, i32 speed);
if_param_answer asy_port_ioctl(iface& ifp, if_param parameter, std::optional<i32> value);

// These wait, and fail after an alert or when the port is stopped.
std::optional<u8> asy_getc(asy& port);
bool asy_carrier_wait(asy& port, bool on);

void asy_queue_send(asy& port, Packet packet);

// True while so much is queued that a sender should wait, on the address of `block`, or else drop its packet.
bool asy_backlogged(const asy& port);

// How long the stop lets the serial lines send what they still hold, in all: Linux's closing_wait.
constexpr i64 ASY_CLOSING_WAIT_MS = 30'000;

// For exit_closing_hooks: waits until every line has sent all that it was given, at its own pace, or until the
// time runs out on a line that takes nothing.
void asy_drain_all();

// For timer_tick_hooks.
void asy_tick();

}  // namespace zav
