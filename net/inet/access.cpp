#include "net/inet/access.h"

#include "kernel/bytes.h"
#include "net/inet/route.h"

namespace zav {

List<ip_access_group> ip_access_list;

namespace {

constexpr size_t DEST_PORT_AT = 2;  // in both TCP and UDP

ip_access_group* group_of(const iface& ifp)
{
    return ip_access_list.find_if([&](const ip_access_group& group) { return group.ifp == &ifp; });
}

// A fragment after the first has no port. It passes if its datagram can have been permitted, since the first
// fragment settles the matter, so an entry for some ports counts for it only when it permits.
bool applies(const ip_access_entry& entry, u32 source, std::optional<u16> port)
{
    const ip_access_match& match = entry.match;
    if ((source & route_mask(match.bits)) != match.address)
        return false;
    if (match.low_port == 0)
        return true;
    return port ? *port >= match.low_port && *port <= match.high_port : entry.permit;
}

}  // namespace

bool ip_access_add(iface& ifp, const ip_access_match& match, bool permit)
{
    HeapPtr<ip_access_entry> entry = mem_new<ip_access_entry>();
    if (!entry)
        return false;
    entry->match = match;
    entry->permit = permit;

    ip_access_group* group = group_of(ifp);
    if (!group) {
        HeapPtr<ip_access_group> fresh = mem_new<ip_access_group>();
        if (!fresh)
            return false;
        group = &ip_access_list.push_front(std::move(fresh));
        group->ifp = &ifp;
    }
    group->entries.push_back(std::move(entry));
    return true;
}

bool ip_access_delete(iface& ifp, const ip_access_match& match)
{
    ip_access_group* group = group_of(ifp);
    if (!group)
        return false;
    ip_access_entry* entry = group->entries.find_if([&](const ip_access_entry& e) { return e.match == match; });
    if (!entry)
        return false;
    group->entries.erase(*entry);
    if (group->entries.empty())
        ip_access_list.erase(*group);
    return true;
}

bool ip_access_check(const iface& out, const ip_hdr& ip, const Packet& data)
{
    const ip_access_group* group = group_of(out);
    if (!group || (ip.protocol != IP_PROTO_TCP && ip.protocol != IP_PROTO_UDP))
        return true;

    std::optional<u16> port;
    if (ip.offset == 0) {
        std::array<u8, sizeof(u16)> field;
        if (buf_peek(data, field, DEST_PORT_AT) < field.size())
            return false;
        port = pc_get_be16(field);
    }
    const ip_access_entry* entry =
        group->entries.find_if([&](const ip_access_entry& e) { return applies(e, ip.source, port); });
    return entry && entry->permit;
}

void ip_access_forget_iface(iface& ifp)
{
    if (ip_access_group* group = group_of(ifp))
        ip_access_list.erase(*group);
}

}  // namespace zav
