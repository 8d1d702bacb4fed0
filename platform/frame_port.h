// A host descriptor that carries one frame in each read and each write: a TAP or TUN device, or a wire.
// Nothing here blocks, and a frame stays in the host's queue until it is asked for.
#pragma once

#include <optional>

#include "platform/device.h"

namespace zav {

// The most pieces that one frame may be sent in.
constexpr size_t FRAME_MOST_PIECES = 32;

class FramePort {
public:
    explicit FramePort(Descriptor host);
    virtual ~FramePort() = default;

    // False when receive would find nothing. It costs no system call.
    bool readable() const { return watch_->readable; }
    // The length of the next frame, if there is one. A length above into.size() means that the frame did not fit.
    virtual std::optional<size_t> receive(MutableBytes into);

    // One frame. What the host will not take is lost.
    virtual void send(std::span<const Bytes> pieces) = 0;
    // For the owner's Device::service and Device::flush.
    virtual bool service() { return false; }
    virtual void flush() {}

protected:
    Descriptor host_;
    std::optional<Watch> watch_;
};

}  // namespace zav
