// The far end of a serial line: the other end of a `pty`, or a pty for the station to open as a `device`.
// The host takes real time to move bytes through a pty, so these wait in real time while the station's clock stands.
#pragma once

#include "platform/device.h"
#include "tests/support/scenario.h"

namespace zav::test {

// Lets the station run, without moving its clock, until the condition holds. False after twenty real seconds.
bool await_host(const std::function<bool()>& condition);

class SerialPeer {
public:
    static SerialPeer open(const std::string& link);
    static SerialPeer make_device();

    std::string device_path() const;
    int fd() const { return fd_.get(); }
    void hang_up() { fd_ = Descriptor(); }

    void send(Bytes bytes) const;
    void send(std::string_view text) const { send(as_bytes(text)); }
    // The next `count` bytes, or fewer if they do not come.
    Frame receive(size_t count) const;
    std::string receive_text(size_t count) const;
    // What has come so far.
    Frame drain() const;

private:
    Descriptor fd_;
};

}  // namespace zav::test
