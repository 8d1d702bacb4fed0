// A TCP connection over the loopback interface, of which the test plays the far end by hand.
#pragma once

#include "tests/support/scenario.h"

namespace zav::test {

constexpr u32 LOCALHOST = 0x7F000001;

class LoopbackConnection : public Scenario {
protected:
    // A new connection each time.
    void connect()
    {
        const OwnedSocket listener = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_bind(listener, ipsock{0, ++port}) && sock_listen(listener, true));
        near = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_connect(near, ipsock{LOCALHOST, port}));
        far = OwnedSocket(sock_accept(listener));
        ASSERT_TRUE(far);
    }

    u16 port = 2000;
    OwnedSocket near;
    OwnedSocket far;
};

}  // namespace zav::test
