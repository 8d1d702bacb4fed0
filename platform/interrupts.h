// The processor's side of the machine: interrupt flag, interrupt controllers, clock tick and port space.
// Handlers are called only at the kernel's switch points, so no code is ever interrupted halfway.
#pragma once

#include <csignal>
#include <functional>

#include "platform/types.h"

namespace zav {

namespace detail {
inline bool interrupt_flag = true;
inline volatile std::sig_atomic_t wants_attention = 0;
inline unsigned switch_count = 0;
}  // namespace detail

// The flag is off while a handler runs, which is how the buffer pool knows to stay away from the heap.
inline bool pc_ints_enabled()
{
    return detail::interrupt_flag;
}

inline void pc_ints_restore(bool enabled)
{
    detail::interrupt_flag = enabled;
}

inline bool pc_ints_off()
{
    const bool was_enabled = pc_ints_enabled();
    pc_ints_restore(false);
    return was_enabled;
}

class InterruptsOff {
public:
    InterruptsOff() = default;
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
    ~InterruptsOff() { pc_ints_restore(was_enabled_); }

private:
    bool was_enabled_ = pc_ints_off();
};

// A handler never waits and never touches the heap: it queues data and signals. It calls pc_eoi first.
using irq_handler = void (*)();

constexpr unsigned PC_IRQ_COUNT = 16;

// Set on a machine with a second interrupt controller and a clock that can be read between ticks.
extern bool pc_at_mode;

// Each of these changes nothing, and gives false or null, for an IRQ above 15. All IRQs start masked.
bool pc_irq_set_vector(unsigned irq, irq_handler handler);
irq_handler pc_irq_get_vector(unsigned irq);
bool pc_irq_enable(unsigned irq);
bool pc_irq_disable(unsigned irq);
bool pc_irq_enabled(unsigned irq);
void pc_eoi();

// A port that no device claims reads as 0xFF.
u8 pc_port_in(u16 port);
void pc_port_out(u16 port, u8 value);
// These return the byte written.
u8 pc_port_set_bits(u16 port, u8 mask);
u8 pc_port_clear_bits(u16 port, u8 mask);
u8 pc_port_write_bits(u16 port, u8 mask, bool on);

// The handler is called once however many ticks have passed since its last call.
void pc_timer_hook(irq_handler handler);
void pc_timer_unhook();
// No tick is needed before this pc_clock_us unless something else happens first, so an idle machine may sleep on.
void pc_timer_rest(i64 until_us);

// Lets the devices work and runs the handlers of their interrupts, without blocking.
void pc_deliver_interrupts();

// A switch point of a busy station: cheap enough for every process switch.
inline void pc_switch_point()
{
    constexpr unsigned switches_between_looks = 256;
    if (detail::wants_attention || ++detail::switch_count % switches_between_looks == 0)
        pc_deliver_interrupts();
}

// The switch point of an idle station: blocks until something has happened.
void pc_give_up_slice();

// With the clock stopped nothing would ever happen, so `idle` is called in place of blocking.
void pc_on_idle(std::function<void()> idle);
// When the clock or a device is next due, on the scale of pc_clock_us.
i64 pc_next_event_us();

}  // namespace zav
