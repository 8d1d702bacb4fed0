// What a device model plugs into: host descriptors watched by the one poll, ports and an interrupt line.
// This is the platform's inside; drivers see devices only through interrupts.h and memory.h.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/types.h"

namespace zav {

// Owns a host file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Has the machine's poll watch a descriptor. The poll only ever sets the two flags, when the descriptor's state
// changes; the device clears one when the host answers "try again". So a device that has no room for more input,
// or whose other end has gone, costs nothing until something new happens.
class Watch {
public:
    enum class For { input, input_and_output };

    explicit Watch(int fd, For what = For::input);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

    bool readable = true;  // also set by a hang-up or an error
    bool writable = true;

private:
    int fd_;
};

class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    // Moves what can be moved between the host and the model, without blocking, with the interrupt flag off.
    // Called at every delivery of interrupts, so it makes no system call unless a Watch or wake_at gives it cause.
    // True if it did anything: the machine then does not go to sleep yet.
    virtual bool service() = 0;

    // Hands the host what was kept back to go with more. Called before every poll, so before the machine sleeps too.
    virtual void flush() {}

    // The ports claimed with pc_ports_claim.
    virtual u8 port_in(u16 /*port*/) { return 0xFF; }
    virtual void port_out(u16 /*port*/, u8 /*value*/) {}

    // The level of the interrupt line: the handler is called for as long as it is up.
    virtual bool interrupting() const { return false; }

    // Removes what the device would leave behind on the host when the program ends.
    virtual void power_off() {}

    std::optional<unsigned> irq;
    std::optional<i64> wake_at;  // service is wanted at this pc_clock_us at the latest; the device clears it
};

// Devices stay plugged in for the life of the machine.
Device& pc_device_plug(std::unique_ptr<Device> device);
void pc_devices_power_off();

// False if another device has one of the ports.
bool pc_ports_claim(Device& device, u16 first, unsigned count);

// Asks for a delivery at the next switch point. Port accesses do so by themselves.
void pc_device_attention();

}  // namespace zav
