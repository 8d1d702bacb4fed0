/*
 * Plays the far end of a serial line over a non-blocking pty descriptor. send() and receive()
 * retry inside await_host, which between attempts delivers interrupts and settles the station, so
 * both ends make progress. drain() takes only what is already there.
 */
#include "tests/support/serial_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/interrupts.h"

namespace zav::test {

namespace {

// Without O_NONBLOCK, a read with nothing to read would block and the station could not run to
// supply the bytes.
constexpr int OPEN_FLAGS = O_RDWR | O_NOCTTY | O_NONBLOCK;

}  // namespace

bool await_host(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pc_deliver_interrupts();
        Scenario::settle();
        if (condition())
            return true;
        // Tested after the condition, which therefore runs at least once, and not again once it
        // has held.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        usleep(200);
    }
}

SerialPeer SerialPeer::open(const std::string& link)
{
    SerialPeer peer;
    peer.fd_ = Descriptor(::open(link.c_str(), OPEN_FLAGS));
    EXPECT_TRUE(peer.fd_) << link;
    return peer;
}

SerialPeer SerialPeer::make_device()
{
    SerialPeer peer;
    peer.fd_ = Descriptor(posix_openpt(OPEN_FLAGS));
    EXPECT_EQ(unlockpt(peer.fd()), 0);
    return peer;
}

std::string SerialPeer::device_path() const
{
    return ptsname(fd());
}

void SerialPeer::send(Bytes bytes) const
{
    EXPECT_TRUE(await_host([&] {
        const ssize_t count = write(fd(), bytes.data(), bytes.size());
        // A failed write counts as zero bytes; if 4 of 10 are taken, the next round offers the
        // other 6.
        bytes = bytes.subspan(std::max<ssize_t>(count, 0));
        return bytes.empty();
    }));
}

Frame SerialPeer::receive(size_t count) const
{
    Frame bytes(count);
    size_t filled = 0;
    await_host([&] {
        filled += std::max<ssize_t>(read(fd(), bytes.data() + filled, count - filled), 0);
        return filled == count;
    });
    // After a timeout, cuts off the zeros that were never filled.
    bytes.resize(filled);
    return bytes;
}

std::string SerialPeer::receive_text(size_t count) const
{
    return std::string(as_text(receive(count)));
}

Frame SerialPeer::drain() const
{
    Scenario::settle();
    Frame bytes;
    for (u8 byte = 0; read(fd(), &byte, 1) == 1;)
        bytes.push_back(byte);
    return bytes;
}

}  // namespace zav::test
