// A station between two networks of bare IP datagrams: 192.0.2.0/24 on if0, 198.51.100.0/24 on if1.
// It is host 1 on both, and the peers are host 2.
#pragma once

#include <optional>

#include "tests/support/link.h"

namespace zav::test {

constexpr u32 FAR_STATION_IP = ip4(198, 51, 100, 1);
constexpr u32 FAR_PEER_IP = ip4(198, 51, 100, 2);

class Router : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        near.emplace();
        far.emplace(link_fields{.name = "if1", .address = FAR_STATION_IP});
        run("route add 192.0.2.0/24 if0");
        run("route add 198.51.100.0/24 if1");
    }

    std::optional<Link> near;
    std::optional<Link> far;
};

// An ICMP message's type, code and second word; nothing for any other datagram, or if a checksum is wrong.
inline Frame icmp_heading(const Frame& datagram)
{
    if (datagram.size() < 28 || datagram[9] != 1 || checksum(slice(datagram, 0, 20)) || checksum(ip_payload(datagram)))
        return {};
    return slice(datagram, 20, 2) + slice(datagram, 24, 4);
}

}  // namespace zav::test
