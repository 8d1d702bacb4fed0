// A wire: a pair of Unix datagram sockets that joins two stations, one frame a datagram, with no privilege needed.
// A frame for a peer that is absent is lost. A peer that is merely slow gets its frames late, up to a limit.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/frame_port.h"
#include "platform/machine.h"

namespace zav {

// The device that owns one calls service() from its own.
class Wire final : public FramePort {
public:
    // Takes the two words that follow "wire": the station's own socket, then the peer's.
    explicit Wire(MachineLine& line) : Wire(line.path("own socket"), line) {}

    const std::string& own_path() const { return own_path_; }

    void send(std::span<const Bytes> pieces) override;
    void send(Bytes frame) { send(std::span(&frame, 1)); }
    bool service() override;

private:
    Wire(std::string own_path, MachineLine& line);

    bool drain();
    bool offer(std::span<const Bytes> pieces);

    std::string own_path_;
    std::string peer_path_;
    // The host queues as few as ten datagrams for a socket, which one TCP window exceeds.
    std::deque<std::vector<u8>> backlog_;
};

}  // namespace zav
