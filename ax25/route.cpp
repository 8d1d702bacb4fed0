#include "ax25/route.h"

namespace zav {

List<ax25_route> ax25_routes;

namespace {

constexpr size_t MOST_LEARNT_ROUTES = 256;

void make_room_to_learn()
{
    size_t learnt = 0;
    ax25_routes.erase_if([&learnt](const ax25_route& route) {
        return route.type == ax25_route_type::automatic && ++learnt >= MOST_LEARNT_ROUTES;
    });
}

}  // namespace

ax25_route* ax25_route_find(const ax25_addr& target)
{
    ax25_route* found =
        ax25_routes.find_if([&](const ax25_route& route) { return ax25_addr_same(route.target, target); });
    if (found)
        ax25_routes.move_to_front(*found);
    return found;
}

ax25_route* ax25_route_set(const ax25_addr& target, ax25_route_type type, const ax25_path& digipeaters)
{
    ax25_route* route = ax25_route_find(target);
    if (!route) {
        if (type == ax25_route_type::automatic)
            make_room_to_learn();
        HeapPtr<ax25_route> fresh = mem_new<ax25_route>();
        if (!fresh)
            return nullptr;
        route = &ax25_routes.push_front(std::move(fresh));
        route->target = target;
    }
    route->digipeaters = digipeaters;
    route->type = type;
    route->mode = ax25_ip_mode::interface;
    return route;
}

bool ax25_route_del(const ax25_addr& target)
{
    ax25_route* route = ax25_route_find(target);
    if (!route)
        return false;
    ax25_routes.erase(*route);
    return true;
}

}  // namespace zav
