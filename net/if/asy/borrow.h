// A serial line taken away from its interface for a while, to be used as a terminal line.
// Meanwhile the interface neither sends nor receives; it gets the line back however the borrower ends.
#pragma once

#include "net/if/asy/port.h"

namespace zav {

bool asy_is_borrowed(const iface& ifp);

// The interface may be detached at any wait. Every call then fails, and those that were waiting return.
class BorrowedLine {
public:
    // The interface has a serial port (asy_port_of) and is not borrowed yet.
    explicit BorrowedLine(iface& ifp);
    BorrowedLine(const BorrowedLine&) = delete;
    BorrowedLine& operator=(const BorrowedLine&) = delete;
    ~BorrowedLine();

    // Null once it has been detached.
    iface* interface() const { return ifp_; }

    // Waits for a byte. Nothing after an alert.
    std::optional<u8> get() const;
    bool input_waiting() const;

    // Queues the bytes as one packet, and notes the time in the interface's last_sent. Where the process may, it
    // waits while the line is far behind. False after an alert.
    bool send(std::string_view text) const;
    // Waits until all that is queued has gone to the chip.
    void drain() const;

    bool blind() const;
    // Waits for carrier to come or to go, and then brings the line up or down to match. On a line that is blind to
    // carrier, or already so, it returns at once and does neither. False after an alert.
    bool carrier_wait(bool on) const;

    // Applies if_param::up or if_param::down through the interface's ioctl: DTR, RTS and reception on a raw line.
    void control(if_param change) const;

private:
    Handle<iface> ifp_;
    asy& port_;
    if_raw_fn raw_;
};

}  // namespace zav
