/*
 * Lends a serial line to other code by swapping the interface's raw function for if_discard and
 * suspending its receiver, and gives it back on destruction. Without an interface, the methods do
 * nothing or report failure.
 */
#include "net/if/asy/borrow.h"

#include "platform/clock.h"

namespace zav {

bool asy_is_borrowed(const iface& ifp)
{
    return ifp.raw == if_discard;
}

// The interface must have a port. The swap also sets the mark that asy_is_borrowed looks for.
BorrowedLine::BorrowedLine(iface& ifp) : ifp_(&ifp), port_(*asy_port_of(ifp)), raw_(std::exchange(ifp.raw, if_discard))
{
    proc_suspend(ifp.receiver);
}

BorrowedLine::~BorrowedLine()
{
    if (!ifp_)
        return;
    ifp_->raw = raw_;
    proc_resume(ifp_->receiver);
}

std::optional<u8> BorrowedLine::get() const
{
    return ifp_ ? asy_getc(port_) : std::nullopt;
}

bool BorrowedLine::input_waiting() const
{
    return ifp_ && port_.ring.count > 0;
}

bool BorrowedLine::send(std::string_view text) const
{
    Packet packet = buf_from_bytes(as_bytes(text));
    // Waits for the backlog only where the process may block; otherwise the packet is queued at
    // once. An interrupted wait drops the text.
    while (ifp_ && asy_backlogged(port_) && proc_may_block()) {
        if (proc_wait(&port_.block) != 0)
            return false;
    }
    if (!ifp_)
        return false;
    asy_queue_send(port_, std::move(packet));
    ifp_->last_sent = pc_clock_secs();
    return true;
}

void BorrowedLine::drain() const
{
    while (ifp_ && (!port_.send_queue.empty() || !port_.block.empty()) && proc_pause(PC_TICK_MS)) {
    }
}

bool BorrowedLine::blind() const
{
    return ifp_ && port_.rlsd == asy_signal::blind;
}

bool BorrowedLine::carrier_wait(bool on) const
{
    return ifp_ && asy_carrier_wait(port_, on);
}

void BorrowedLine::control(if_param change) const
{
    if (ifp_)
        ifp_->ioctl(*ifp_, change, 0);
}

}  // namespace zav
