/*
 * Plays the processor's side of the machine by turning host events into handler calls. Polling
 * marks each Watch readable or writable; a sweep with interrupts off then calls the tick handler
 * if a new tick has begun, lets each device work and delivers its IRQ. A busy station polls
 * without blocking and at limited intervals, while an idle one sleeps until a descriptor, a
 * deadline or a signal wakes it. Vectors, masks, port claims and devices are shared by the whole
 * file without locks.
 */
#include "platform/interrupts.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device.h"

namespace zav {

bool pc_at_mode = true;

namespace {

constexpr unsigned FIRST_SLAVE_IRQ = 8;
// A station that is never idle still asks the host for news this often.
constexpr i64 BUSY_POLL_US = 1000;

struct port_claim {
    u16 first;
    unsigned count;
    Device* device;
};

std::array<irq_handler, PC_IRQ_COUNT> vectors{};
std::bitset<PC_IRQ_COUNT> unmasked;
// A single slot for all IRQs: until pc_eoi empties it, no other IRQ is delivered.
std::optional<unsigned> in_service;

irq_handler tick_handler = nullptr;
i64 last_tick = 0;
std::optional<i64> rest_until;

std::vector<std::unique_ptr<Device>> devices;
std::vector<port_claim> port_claims;

i64 last_poll_us = 0;
std::function<void()> idle_hook;

int poller()
{
    static const int fd = epoll_create1(EPOLL_CLOEXEC);
    return fd;
}

// The tick's signal ends the wait, unless it is among those held back.
void poll_host(int timeout_ms, const sigset_t* held_back = nullptr)
{
    // Devices hand over their output first, so that nothing lies waiting during a long sleep.
    for (const std::unique_ptr<Device>& device : devices)
        device->flush();
    std::array<epoll_event, 16> events;
    // A signal makes the count -1, which is treated as no events. Events beyond 16 are left for
    // the next poll.
    const int count = epoll_pwait(poller(), events.data(), events.size(), timeout_ms, held_back);
    for (const epoll_event& event : std::span(events).first(std::max(count, 0))) {
        Watch& watch = *static_cast<Watch*>(event.data.ptr);
        // Flags are only ever set here, because an edge is reported once; the reader clears its
        // flag when it finds nothing more. A hangup or error sets both, so that the next read or
        // write meets it.
        watch.readable |= (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
        watch.writable |= (event.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0;
    }
    last_poll_us = pc_clock_us();
}

bool deliver_tick(i64 now)
{
    // Ticks are compared by number: going from tick 100 to 103 gives one call. The number is kept
    // even with no handler hooked.
    const i64 tick = now / PC_TICK_US;
    if (std::exchange(last_tick, tick) == tick || !tick_handler)
        return false;
    tick_handler();
    return true;
}

bool deliver_irq(const Device& device)
{
    if (!device.irq || in_service || !unmasked[*device.irq] || !vectors[*device.irq] || !device.interrupting())
        return false;
    // This must come before the handler, whose pc_eoi empties the slot; set afterwards, it would
    // block every later IRQ.
    in_service = device.irq;
    vectors[*device.irq]();
    return true;
}

bool serve_devices(i64 now)
{
    const InterruptsOff off;
    // Cleared before the work, so that attention asked for during the sweep brings another one.
    detail::wants_attention = 0;
    bool happened = deliver_tick(now);
    for (const std::unique_ptr<Device>& device : devices) {
        // The |= always evaluates its right side, so every device is served even after something
        // has happened.
        happened |= device->service();
        happened |= deliver_irq(*device);
    }
    // Whatever happened may have made new work that needs the tick, so the promised rest is off.
    if (happened)
        rest_until.reset();
    return happened;
}

bool serve_without_blocking()
{
    const i64 now = pc_clock_us();
    // A stopped clock would never reach the interval, so then every call polls.
    if (now - last_poll_us >= BUSY_POLL_US || pc_clock_stopped())
        poll_host(0);
    return serve_devices(now);
}

std::optional<i64> earliest_wake()
{
    std::optional<i64> earliest;
    for (const std::unique_ptr<Device>& device : devices) {
        if (device->wake_at && (!earliest || *device->wake_at < *earliest))
            earliest = device->wake_at;
    }
    return earliest;
}

int ms_until(i64 us)
{
    // Rounds up, so 1500 us gives 2 ms and 1 us gives 1; rounding down would wake too early and
    // spin. A time already past gives 0.
    return static_cast<int>(std::clamp<i64>((us - pc_clock_us() + 999) / 1000, 0, INT_MAX));
}

// A console that is behind is offered its output again at every tick.
void sleep_until_needed()
{
    const std::optional<i64> wake = earliest_wake();
    // A rest is good for one sleep only. Without one, the tick's signal ends the wait; with one,
    // SIGALRM is held back until the rest or the earliest device deadline is over.
    const std::optional<i64> rest = std::exchange(rest_until, std::nullopt);
    if (!rest || pc_console_behind())
        return poll_host(wake ? ms_until(*wake) : -1);
    sigset_t tick;
    sigemptyset(&tick);
    sigaddset(&tick, SIGALRM);
    poll_host(ms_until(std::min(*rest, wake.value_or(*rest))), &tick);
}

Device* port_owner(u16 port)
{
    for (const port_claim& claim : port_claims) {
        // One unsigned comparison checks both ends: with first 0x300 and count 32, port 0x31F
        // gives 31 and matches, while 0x2FF wraps to a huge number.
        if (static_cast<unsigned>(port - claim.first) < claim.count)
            return claim.device;
    }
    return nullptr;
}

bool set_unmasked(unsigned irq, bool on)
{
    if (irq >= PC_IRQ_COUNT)
        return false;
    unmasked[irq] = on;
    // A device may have been interrupting while masked, so the next switch point has to look.
    pc_device_attention();
    return true;
}

}  // namespace

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        close(fd_);
}

// The host refuses to watch a plain file, which is right: that one stays readable.
Watch::Watch(int fd, For what) : fd_(fd)
{
    const u32 output = what == For::input_and_output ? u32{EPOLLOUT} : 0;
    // The host keeps this address and poll_host writes through it, so a Watch must stay where it
    // was built.
    epoll_event event{.events = EPOLLIN | EPOLLET | output, .data = {.ptr = this}};
    epoll_ctl(poller(), EPOLL_CTL_ADD, fd, &event);
}

Watch::~Watch()
{
    // Has to run while the descriptor is still open; FramePort sees to that by declaring its Watch
    // after its Descriptor.
    epoll_ctl(poller(), EPOLL_CTL_DEL, fd_, nullptr);
}

Device& pc_device_plug(std::unique_ptr<Device> device)
{
    // The reference stays good when the vector grows, since only the pointers move. Plugging from
    // inside a sweep would upset its loop.
    return *devices.emplace_back(std::move(device));
}

void pc_devices_power_off()
{
    for (const std::unique_ptr<Device>& device : devices)
        device->power_off();
}

void pc_device_attention()
{
    detail::wants_attention = 1;
}

bool pc_ports_claim(Device& device, u16 first, unsigned count)
{
    // The whole range is checked before anything is claimed, so a refusal leaves no part of it
    // taken.
    for (unsigned i = 0; i < count; ++i) {
        if (port_owner(static_cast<u16>(first + i)))
            return false;
    }
    port_claims.push_back({first, count, &device});
    return true;
}

bool pc_irq_set_vector(unsigned irq, irq_handler handler)
{
    if (irq >= PC_IRQ_COUNT)
        return false;
    vectors[irq] = handler;
    pc_at_mode |= irq >= FIRST_SLAVE_IRQ;
    return true;
}

irq_handler pc_irq_get_vector(unsigned irq)
{
    return irq < PC_IRQ_COUNT ? vectors[irq] : nullptr;
}

bool pc_irq_enable(unsigned irq)
{
    return set_unmasked(irq, true);
}

bool pc_irq_disable(unsigned irq)
{
    return set_unmasked(irq, false);
}

bool pc_irq_enabled(unsigned irq)
{
    return irq < PC_IRQ_COUNT && unmasked[irq];
}

void pc_eoi()
{
    in_service.reset();
}

u8 pc_port_in(u16 port)
{
    pc_device_attention();
    Device* device = port_owner(port);
    return device ? device->port_in(port) : 0xFF;
}

void pc_port_out(u16 port, u8 value)
{
    pc_device_attention();
    if (Device* device = port_owner(port))
        device->port_out(port, value);
}

u8 pc_port_write_bits(u16 port, u8 mask, bool on)
{
    // This is a real read followed by a real write, and the device sees both. With 0x0C in the
    // port, setting 0x03 writes 0x0F and clearing 0x04 writes 0x08.
    const u8 old = pc_port_in(port);
    const auto value = static_cast<u8>(on ? old | mask : old & ~mask);
    pc_port_out(port, value);
    return value;
}

u8 pc_port_set_bits(u16 port, u8 mask)
{
    return pc_port_write_bits(port, mask, true);
}

u8 pc_port_clear_bits(u16 port, u8 mask)
{
    return pc_port_write_bits(port, mask, false);
}

void pc_timer_hook(irq_handler handler)
{
    tick_handler = handler;
}

void pc_timer_unhook()
{
    tick_handler = nullptr;
}

void pc_timer_rest(i64 until_us)
{
    rest_until = until_us;
}

void pc_deliver_interrupts()
{
    serve_without_blocking();
}

void pc_give_up_slice()
{
    // If anything happened, the caller gets control back at once, as a process may now be ready to
    // run.
    if (serve_without_blocking())
        return;
    pc_console_flush();
    if (idle_hook)
        return idle_hook();
    sleep_until_needed();
    serve_devices(last_poll_us);
}

void pc_on_idle(std::function<void()> idle)
{
    idle_hook = std::move(idle);
}

i64 pc_next_event_us()
{
    // The tick is always the next boundary, never the present moment, but a device's overdue
    // deadline can lie in the past.
    const i64 next_tick = (pc_clock_us() / PC_TICK_US + 1) * PC_TICK_US;
    return std::min(earliest_wake().value_or(next_tick), next_tick);
}

}  // namespace zav
