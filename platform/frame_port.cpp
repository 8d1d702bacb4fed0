#include "platform/frame_port.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <tuple>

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

void FramePort::send(std::span<const Bytes> pieces)
{
    if (pieces.size() == 1) {
        std::ignore = write(host_.get(), pieces[0].data(), pieces[0].size());
        return;
    }
    std::array<iovec, FRAME_MOST_PIECES> parts;
    std::ignore = writev(host_.get(), parts.data(), static_cast<int>(gather(pieces, parts)));
}

size_t FramePort::gather(std::span<const Bytes> pieces, std::span<iovec> parts)
{
    for (size_t i = 0; i < pieces.size(); ++i)
        parts[i] = {const_cast<u8*>(pieces[i].data()), pieces[i].size()};
    return pieces.size();
}

}  // namespace zav
