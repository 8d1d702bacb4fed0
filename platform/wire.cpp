#include "platform/wire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zav {

namespace {

constexpr size_t BACKLOG_FRAMES = 1024;

void check_length(const std::string& path)
{
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        throw machine_error{path + ": too long for the name of a socket"};
}

sockaddr_un address_of(const std::string& path)
{
    sockaddr_un address{.sun_family = AF_UNIX};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

Descriptor datagram_socket()
{
    return Descriptor(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// True for a socket that an earlier run has left behind; not for one in use, nor for any other kind of file.
bool is_abandoned(const sockaddr_un& address)
{
    struct stat status {};
    if (lstat(address.sun_path, &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    const Descriptor probe = datagram_socket();
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
           errno == ECONNREFUSED;
}

Descriptor bound_socket(const std::string& path)
{
    check_length(path);
    const sockaddr_un address = address_of(path);
    if (is_abandoned(address))
        unlink(address.sun_path);
    Descriptor own = datagram_socket();
    if (!own || bind(own.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        machine_host_error(path);
    return own;
}

}  // namespace

Wire::Wire(std::string own_path, MachineLine& line)
    : FramePort(bound_socket(own_path)), own_path_(std::move(own_path)), peer_path_(line.path("peer's socket"))
{
    check_length(peer_path_);
}

void Wire::send(std::span<const Bytes> pieces)
{
    drain();
    if (backlog_.empty()) {
        if (offer(pieces))
            return;
        // Only now, because the host reports every frame that the peer reads.
        watch_.emplace(host_.get(), Watch::For::input_and_output);
    }
    if (backlog_.size() == BACKLOG_FRAMES)
        return;
    std::vector<u8>& frame = backlog_.emplace_back();
    for (const Bytes piece : pieces)
        frame.insert(frame.end(), piece.begin(), piece.end());
}

bool Wire::service()
{
    return watch_->writable && drain();
}

// Sends as much of the backlog as the peer has room for, and says whether that was any.
bool Wire::drain()
{
    const size_t before = backlog_.size();
    while (!backlog_.empty() && offer(std::array{Bytes(backlog_.front())}))
        backlog_.pop_front();
    if (before > 0 && backlog_.empty())
        watch_.emplace(host_.get());
    return backlog_.size() < before;
}

// False if the frame should be offered again: the peer is there, but has no room.
bool Wire::offer(std::span<const Bytes> pieces)
{
    sockaddr_un peer = address_of(peer_path_);
    std::array<iovec, FRAME_MOST_PIECES> parts;
    for (size_t i = 0; i < pieces.size(); ++i)
        parts[i] = {const_cast<u8*>(pieces[i].data()), pieces[i].size()};
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = parts.data();
    message.msg_iovlen = pieces.size();
    watch_->writable = sendmsg(host_.get(), &message, MSG_NOSIGNAL) >= 0 || errno != EAGAIN;
    return watch_->writable;
}

}  // namespace zav
