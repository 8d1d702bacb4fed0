/*
 * Simulates one channel of the serial controller byte by byte. Register accesses change its state,
 * listen takes a frame from the wire, and advance moves the bytes that have fallen due, through
 * DMA or through the held byte and the FIFO. A pending interrupt holds up both directions until it
 * is cleared, and due tells when advance is next needed. A received frame arrives whole and is
 * dealt out in bytes; a sent one is gathered in outgoing_ and reaches the wire when it ends.
 */
#include "platform/scc_channel.h"

#include <algorithm>

#include "platform/dma.h"

namespace zav {

namespace {

constexpr size_t TRANSMIT_FIFO_SIZE = 4;
constexpr size_t LONGEST_FRAME = 65536;
constexpr i64 BYTE_AT_1_BPS_US = 8'000'000;
// What the modem's clock gives a channel that makes none of its own.
constexpr i64 MODEM_BPS = 250'000;
// In byte times. The carrier bridges the gap between the frames of one transmission.
constexpr i64 CARRIER_HANG = 8;
constexpr i64 CLOSING_TIME = SCC_FCS_SIZE + 1;

}  // namespace

void SccChannel::reset()
{
    wr_ = {};
    // CTS is the modem's line and outlives a reset. EOM is set because no frame is being sent.
    status_ = RR0_EOM | (status_ & RR0_CTS);
    errors_ = 0;
    status_pending_ = transmit_pending_ = carrier_ = closing_ = false;
    received_ = incoming_.size();
    held_.reset();
    fifo_.clear();
    outgoing_.clear();
}

// Entering hunt mode inside a frame skips the rest of it; before its first byte there is nothing
// to skip.
void SccChannel::write(scc_write_register number, u8 value)
{
    wr_[number] = value;
    if (number == WR0)
        command(value);
    else if (number == WR3 && (value & WR3_HUNT))
        hunting_ = received_ > 0;
}

void SccChannel::command(u8 value)
{
    switch (value & WR0_COMMAND) {
    case WR0_RESET_STATUS:
        status_pending_ = false;
        break;
    case WR0_RESET_TX_PENDING:
        transmit_pending_ = false;
        break;
    case WR0_RESET_ERROR:
        errors_ = 0;
        break;
    }
    // Unless EOM is cleared before a frame ends, the end brings no change of the bit and so no
    // status interrupt.
    if ((value & WR0_CRC_COMMAND) == WR0_RESET_EOM && (wr_[WR5] & WR5_TX_ENABLE))
        status_ &= static_cast<u8>(~RR0_EOM);
}

u8 SccChannel::status() const
{
    const bool has_room = !closing_ && fifo_.size() < TRANSMIT_FIFO_SIZE;
    return static_cast<u8>(status_ | (held_ ? RR0_RX_READY : 0) | (has_room ? RR0_TX_EMPTY : 0));
}

u8 SccChannel::read_data()
{
    return std::exchange(held_, std::nullopt).value_or(0);
}

void SccChannel::write_data(u8 byte)
{
    transmit_pending_ = false;
    if (fifo_.size() < TRANSMIT_FIFO_SIZE)
        fifo_.push_back(byte);
}

u8 SccChannel::pending() const
{
    const u8 mode = wr_[WR1] & WR1_RX_INTERRUPT;
    const bool receive = errors_ ? mode != 0 : held_ && mode == WR1_RX_EVERY_BYTE;
    return static_cast<u8>((receive ? RR3_RECEIVE : 0) | (transmit_pending_ ? RR3_TRANSMIT : 0) |
                           (status_pending_ ? RR3_STATUS : 0));
}

// Both ends of a line agree on its speed, so the generator's, if it runs, serves for both directions.
i64 SccChannel::byte_time() const
{
    // 8,000,000 / 250,000 makes 32 microseconds a byte.
    if (!(wr_[WR14] & WR14_GENERATOR_ON))
        return BYTE_AT_1_BPS_US / MODEM_BPS;
    // Constant 10 divides the clock by 2 * (10 + 2) = 24, and with the DPLL by 24 * 32 = 768 for
    // each bit.
    const i64 generator_divisor = 2 * ((wr_[WR13] << 8 | wr_[WR12]) + SCC_CONSTANT_BIAS);
    const i64 dpll_divisor = (wr_[WR11] & WR11_RX_SOURCE) == WR11_RX_FROM_DPLL ? SCC_DPLL_DIVISOR : 1;
    return BYTE_AT_1_BPS_US * generator_divisor * dpll_divisor / TSYNC_CLOCK_HZ;
}

void SccChannel::set_status(u8 bit, bool on)
{
    if (((status_ & bit) != 0) == on)
        return;
    status_ ^= bit;
    status_pending_ |= (wr_[WR15] & bit) && (wr_[WR1] & WR1_STATUS_INTERRUPT);
}

void SccChannel::sense_modem()
{
    // Losing CTS throws away an unfinished frame, but not one that is already closing. This must
    // precede set_status, which overwrites the old CTS.
    if ((status_ & RR0_CTS) && !modem.clear_to_send && !closing_) {
        fifo_.clear();
        outgoing_.clear();
    }
    set_status(RR0_CTS, modem.clear_to_send);
    set_status(RR0_DCD, carrier_ || modem.interference);
}

void SccChannel::advance(i64 now)
{
    if (!pending())
        sense_modem();
    // Due times move on by byte times and not from now, so bytes held up by an interrupt are
    // caught up on afterwards.
    while (!pending() && receiving() && receive_due_ <= now)
        receive_byte();
    while (!pending() && transmit_due_ <= now && transmit_byte(now)) {
    }
}

std::optional<i64> SccChannel::due() const
{
    if (pending() || (!carrier_ && !sending()))
        return std::nullopt;
    return std::min(carrier_ ? receive_due_ : INT64_MAX, sending() ? transmit_due_ : INT64_MAX);
}

bool SccChannel::listen(i64 now)
{
    if (!wire || receiving() || pending())
        return false;
    if (!(wr_[WR3] & WR3_RX_ENABLE))
        return wire->receive({}).has_value();

    // Where one DMA channel serves both directions, frames wait on the wire until the transmission is over.
    const bool deaf = uses_dma() && (wr_[WR5] & WR5_RTS) && !(route.receive && route.transmit);
    if (deaf || !take_frame()) {
        // The carrier outlasts the last byte until receive_due_, which by then marks the end of
        // the hang time.
        carrier_ &= now < receive_due_;
        return false;
    }
    fault_ = std::exchange(modem.next_fault, line_fault::none);
    carrier_ = true;
    hunting_ = false;
    receive_due_ = now + byte_time();
    set_status(RR0_ABORT, false);
    sense_modem();
    return true;
}

// The check sequence only takes up room: no driver reads it.
bool SccChannel::take_frame()
{
    static std::array<u8, LONGEST_FRAME> datagram;
    const std::optional<size_t> length = wire->receive(datagram);
    if (!length)
        return false;
    incoming_.assign(datagram.begin(), datagram.begin() + std::min(*length, datagram.size()));
    incoming_.resize(incoming_.size() + SCC_FCS_SIZE);
    received_ = 0;
    return true;
}

void SccChannel::receive_byte()
{
    // A fault strikes in the middle: a frame of 100 bytes has 102 with its check sequence, and
    // number 51, counted from 0, is hit.
    const line_fault strikes = received_ == incoming_.size() / 2 ? fault_ : line_fault::none;
    const u8 byte = incoming_[received_++];
    receive_due_ += byte_time() * (receiving() ? 1 : CARRIER_HANG);
    if (hunting_)
        return;

    if (strikes == line_fault::abort) {
        received_ = incoming_.size();
        carrier_ = false;
        set_status(RR0_ABORT, true);
        sense_modem();
    } else if (!hand_over(byte) || strikes == line_fault::overrun) {
        errors_ = RR1_OVERRUN;
        hunting_ = true;
    } else if (!receiving()) {
        errors_ = fault_ == line_fault::bad_crc ? RR1_END_OF_FRAME | RR1_CRC_ERROR : RR1_END_OF_FRAME;
    }
}

bool SccChannel::hand_over(u8 byte)
{
    if (uses_dma())
        return route.receive && pc_dma_store(*route.receive, byte);
    // The new byte replaces an unread one, and the false that this gives becomes an overrun.
    return !std::exchange(held_, byte);
}

// False if there was nothing to do.
bool SccChannel::transmit_byte(i64 now)
{
    if (closing_) {
        finish_frame();
        return true;
    }
    if (!(wr_[WR5] & WR5_TX_ENABLE) || !(status_ & RR0_CTS))
        return false;

    if (const std::optional<u8> byte = next_to_send()) {
        // A transmitter that was idle counts from now, a busy one from the byte before, which
        // keeps the rate even.
        transmit_due_ = (sending() ? transmit_due_ : now) + byte_time();
        outgoing_.push_back(*byte);
        return true;
    }
    if (sending())
        close_frame();
    return closing_;
}

std::optional<u8> SccChannel::next_to_send()
{
    if (uses_dma())
        return route.transmit ? pc_dma_fetch(*route.transmit) : std::nullopt;
    if (fifo_.empty())
        return std::nullopt;
    const u8 byte = fifo_.front();
    fifo_.pop_front();
    // Raised as the last byte leaves the FIFO, which gives the driver a byte time to write more
    // before the frame ends.
    transmit_pending_ = fifo_.empty() && (wr_[WR1] & WR1_TX_INTERRUPT);
    return byte;
}

void SccChannel::close_frame()
{
    if (wr_[WR10] & WR10_ABORT_ON_UNDERRUN)
        outgoing_.clear();
    closing_ = true;
    transmit_due_ += CLOSING_TIME * byte_time();
    set_status(RR0_EOM, true);
}

void SccChannel::finish_frame()
{
    // The frame leaves in one piece and needs RTS until its closing time is over; without it, or
    // after an abort, nothing is sent.
    if (wire && (wr_[WR5] & WR5_RTS) && !outgoing_.empty())
        wire->send(Bytes(outgoing_));
    outgoing_.clear();
    closing_ = false;
    transmit_pending_ = wr_[WR1] & WR1_TX_INTERRUPT;
}

}  // namespace zav
