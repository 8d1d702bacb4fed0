// The types of socket that this station has.

#include "net/transport/sock/protocol.h"

namespace zav {

namespace {

// clang-format off
constexpr const sock_protocol* SOCK_PROTOCOLS[] = {
    &sock_local_stream,
    &sock_local_datagram,
};
// clang-format on

}  // namespace

const std::span<const sock_protocol* const> sock_protocols = SOCK_PROTOCOLS;

}  // namespace zav
