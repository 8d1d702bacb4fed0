// AX.25 routes: for a callsign, the digipeaters that lead to it and how IP travels there.
// The operator's routes stay; learnt ones are limited in number, and the one unused for longest gives way.
#pragma once

#include "ax25/header.h"
#include "kernel/list.h"

namespace zav {

enum class ax25_route_type { local, automatic };
enum class ax25_ip_mode { interface, virtual_circuit, datagram };

struct ax25_route : Record {
    ax25_addr target;
    ax25_path digipeaters;
    ax25_route_type type = ax25_route_type::local;
    ax25_ip_mode mode = ax25_ip_mode::interface;
};

// Most recently used first.
extern List<ax25_route> ax25_routes;

ax25_route* ax25_route_find(const ax25_addr& target);
// Also puts the mode back to the interface's. Null when memory is short.
ax25_route* ax25_route_set(const ax25_addr& target, ax25_route_type type, const ax25_path& digipeaters);
bool ax25_route_del(const ax25_addr& target);

}  // namespace zav
