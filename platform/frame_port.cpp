#include "platform/frame_port.h"

#include <sys/uio.h>

#include <iterator>

namespace zav {

FramePort::FramePort(Descriptor host) : host_(std::move(host)), watch_(std::in_place, host_.get()) {}

std::optional<size_t> FramePort::receive(MutableBytes into)
{
    if (!readable())
        return std::nullopt;
    // The host cuts a frame to fit without saying so. A byte beyond the buffer gives that away.
    u8 excess;
    const iovec parts[] = {{into.data(), into.size()}, {&excess, 1}};
    const ssize_t length = readv(host_.get(), parts, std::size(parts));
    if (length >= 0)
        return length;
    watch_->readable = false;
    return std::nullopt;
}

}  // namespace zav
