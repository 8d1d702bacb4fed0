// The host's end of a serial line: a serial port or somebody's pty that was opened, or a pty of our own.
// Input stays in the host's queue until there is room for it, and output for an absent peer is lost.
#pragma once

#include <array>
#include <string>

#include "platform/device.h"

namespace zav {

constexpr unsigned SERIAL_LEAST_DATA_BITS = 5;

struct serial_format {
    u32 speed = 9600;
    unsigned data_bits = 8;
    bool parity = false;
    bool even = false;
    bool two_stop_bits = false;
};

struct serial_outputs {
    bool dtr = false;
    bool rts = false;
};

struct serial_inputs {
    bool cts = true;
    bool dsr = true;
    bool ring = false;
    bool carrier = true;
};

class SerialLine {
public:
    enum class Kind { device, pty };

    // `path` is the device, or the symbolic link to make to the new pty. Throws a machine_error.
    SerialLine(Kind kind, const std::string& path);

    // A link left behind would lead to whichever terminal gets the pty's number next.
    void remove_link() const;

    // Exchanges bytes and modem lines with the host. True if any bytes moved.
    bool service();
    // When service is next wanted although no descriptor has stirred.
    std::optional<i64> due() const;

    std::optional<u8> take();
    bool can_put() const;
    void put(u8 byte);
    // True while the host has not taken all that it was given, a real port has yet to send it, or the far end of our
    // pty has yet to read it.
    bool sending() const;

    const serial_format& format() const { return format_; }
    void set_format(const serial_format& format);
    serial_outputs outputs() const;
    void set_outputs(serial_outputs outputs);
    serial_inputs inputs() const { return inputs_; }

private:
    static constexpr size_t BUFFER_SIZE = 1024;

    void open_device(const std::string& path);
    void make_pty(const std::string& link);
    void look();
    void vanish();
    bool read_host();
    bool write_host();
    u8 data_mask() const;

    Kind kind_;
    Descriptor host_;
    std::optional<Watch> watch_;
    std::string link_;
    std::string link_target_;
    bool has_modem_lines_ = false;  // a real port, and so a real speed
    bool connected_ = true;
    bool unread_ = false;  // the far end of our pty may not have read all that we wrote
    serial_format format_;
    serial_inputs inputs_;
    i64 next_look_ = 0;

    bool host_has_input_ = false;
    std::array<u8, BUFFER_SIZE> input_buffer_{};
    Bytes input_;
    std::string output_;
    i64 sent_by_ = 0;  // when a real port will have sent all that it was given
};

}  // namespace zav
