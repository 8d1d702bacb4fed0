// One channel of the SCC in SDLC mode, with its modem and its wire. This is the inside of the synchronous card.
// Bytes take their time, but the line stands still while an interrupt is pending: a late host loses nothing.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "platform/scc.h"
#include "platform/tsync_card.h"
#include "platform/wire.h"

namespace zav {

// The DMA channels that answer this channel's requests.
struct dma_route {
    std::optional<unsigned> receive;
    std::optional<unsigned> transmit;
};

class SccChannel {
public:
    void reset();
    void write(scc_write_register number, u8 value);
    u8 status() const;
    u8 receive_errors() const { return errors_; }
    u8 read_data();
    void write_data(u8 byte);
    // The interrupts that are pending, as bits of RR3.
    u8 pending() const;

    // Begins to receive the wire's next frame, if the receiver is ready for one. True if it took one.
    bool listen(i64 now);
    // Moves bytes until the line has caught up with the time, or an interrupt is pending.
    void advance(i64 now);
    // When there is next something to do, unless an interrupt is to be served first.
    std::optional<i64> due() const;

    std::optional<Wire> wire;
    sync_modem modem;
    dma_route route;

private:
    bool uses_dma() const { return (wr_[WR1] & WR1_DMA_REQUESTS) == WR1_DMA_REQUESTS; }
    bool receiving() const { return received_ < incoming_.size(); }
    bool sending() const { return closing_ || !outgoing_.empty(); }
    i64 byte_time() const;
    void command(u8 value);
    void set_status(u8 bit, bool on);
    void sense_modem();

    bool take_frame();
    void receive_byte();
    bool hand_over(u8 byte);

    bool transmit_byte(i64 now);
    std::optional<u8> next_to_send();
    void close_frame();
    void finish_frame();

    std::array<u8, SCC_REGISTERS> wr_{};
    u8 status_ = RR0_EOM | RR0_CTS;
    u8 errors_ = 0;
    bool status_pending_ = false;
    bool transmit_pending_ = false;

    std::vector<u8> incoming_;
    size_t received_ = 0;
    line_fault fault_ = line_fault::none;
    bool carrier_ = false;
    bool hunting_ = false;  // the rest of the frame goes by unheard
    std::optional<u8> held_;
    i64 receive_due_ = 0;

    std::deque<u8> fifo_;
    std::vector<u8> outgoing_;
    bool closing_ = false;  // the check sequence and the flag are going out
    i64 transmit_due_ = 0;
};

}  // namespace zav
