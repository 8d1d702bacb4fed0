#include "net/inet/options.h"

#include "kernel/bytes.h"
#include "net/inet/route.h"

namespace zav {
namespace {

enum : u8 {
    OPTION_END = 0,
    OPTION_NOP = 1,
    OPTION_LOOSE_ROUTE = 3,
    OPTION_RECORD_ROUTE = 7,
    OPTION_STRICT_ROUTE = 9,
    OPTION_NUMBER_MASK = 0x1F,
};

// An option is its type and its length; a route option goes on with a pointer, which counts from 1, and addresses.
constexpr size_t LENGTH_AT = 1;
constexpr size_t POINTER_AT = 2;
constexpr size_t FIRST_POINTER = 4;
constexpr u8 SLOT_SIZE = 4;

enum class verdict { fine, rewritten, full, malformed };

bool has_pointer(Bytes option)
{
    return option.size() > POINTER_AT && option[POINTER_AT] >= FIRST_POINTER;
}

size_t slot_at(Bytes option)
{
    return option[POINTER_AT] - size_t{1};
}

bool has_slot(Bytes option)
{
    return slot_at(option) + SLOT_SIZE <= option.size();
}

verdict record_our_address(MutableBytes option, u32 dest)
{
    pc_put_be32(option, slot_at(option), ip_source_for(dest));
    option[POINTER_AT] += SLOT_SIZE;
    return verdict::rewritten;
}

verdict follow_source_route(ip_hdr& ip, MutableBytes option)
{
    if (!has_pointer(option))
        return verdict::malformed;
    if (!if_by_addr(ip.dest) || !has_slot(option))
        return verdict::fine;
    ip.dest = pc_get_be32(option, slot_at(option));
    return record_our_address(option, ip.dest);
}

verdict record_route(const ip_hdr& ip, MutableBytes option)
{
    if (!has_pointer(option))
        return verdict::malformed;
    if (has_slot(option))
        return record_our_address(option, ip.dest);
    return slot_at(option) == option.size() ? verdict::full : verdict::malformed;
}

// `rest` begins with an option that has a length.
verdict apply_option(ip_hdr& ip, MutableBytes rest)
{
    if (rest.size() <= LENGTH_AT || rest[LENGTH_AT] <= LENGTH_AT || rest[LENGTH_AT] > rest.size())
        return verdict::malformed;
    const MutableBytes option = rest.first(rest[LENGTH_AT]);
    switch (option[0] & OPTION_NUMBER_MASK) {
    case OPTION_LOOSE_ROUTE:
    case OPTION_STRICT_ROUTE:
        return follow_source_route(ip, option);
    case OPTION_RECORD_ROUTE:
        return record_route(ip, option);
    default:
        return verdict::fine;
    }
}

}  // namespace

ip_option_outcome ip_options_apply(ip_hdr& ip)
{
    ip_option_outcome outcome;
    const MutableBytes options = MutableBytes(ip.options).first(ip.optlen);
    for (size_t at = 0; at < options.size();) {
        const u8 number = options[at] & OPTION_NUMBER_MASK;
        if (number == OPTION_END)
            break;
        if (number == OPTION_NOP) {
            ++at;
            continue;
        }

        const verdict result = apply_option(ip, options.subspan(at));
        outcome.strict |= number == OPTION_STRICT_ROUTE;
        outcome.rewritten |= result == verdict::rewritten;
        outcome.drop = result == verdict::malformed;
        if (outcome.drop || result == verdict::full)
            outcome.problem = static_cast<u8>(IP_HDR_SIZE + at);
        if (outcome.drop)
            break;
        at += options[at + LENGTH_AT];
    }
    return outcome;
}

}  // namespace zav
