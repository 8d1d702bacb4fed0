// A TAP or TUN device of the host. A system call costs more than all that the station does with a frame,
// so the frames of a bulk transfer are kept until the machine next polls, and then written with one call.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/frame_port.h"

namespace zav {

// More than a full TCP window of Ethernet frames.
constexpr size_t TUN_MOST_KEPT = 64;

class Tun final : public FramePort {
public:
    enum class Carries { ethernet, ip };

    // Opens the named device, or creates it. Throws machine_error.
    Tun(const std::string& name, Carries what);

    std::optional<size_t> receive(MutableBytes into) override;
    void send(std::span<const Bytes> pieces) override;
    void flush() override;

private:
    std::array<std::vector<u8>, TUN_MOST_KEPT> kept_;
    size_t kept_count_ = 0;
};

}  // namespace zav
