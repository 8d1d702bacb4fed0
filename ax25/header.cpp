/*
 * Converts the address field of a frame to and from ax25_hdr. Building reserves room for all
 * addresses at once and fills it from front to back; parsing takes addresses off until one is
 * marked as the last.
 */
#include "ax25/header.h"

#include <algorithm>

namespace zav {

namespace {

u8 ssid_byte(const ax25_addr& address)
{
    return address.bytes[AX25_CALL_SIZE];
}

// Writes one address with the given marks in place of any that it had, and gives the room that is left.
MutableBytes put_address(MutableBytes room, const ax25_addr& address, u8 marks)
{
    std::copy(address.bytes.begin(), address.bytes.end(), room.begin());
    // The last address is the one that exactly fills the remaining room, so the room must have
    // been sized for the whole field.
    const u8 last = room.size() == AX25_ADDR_SIZE ? AX25_LAST_ADDRESS : 0;
    // The command and repeated marks are the same bit, so one mask clears both: 0xE1 becomes 0x60
    // before the new marks go in.
    room[AX25_CALL_SIZE] =
        static_cast<u8>((ssid_byte(address) & ~(AX25_COMMAND_BIT | AX25_LAST_ADDRESS)) | marks | last);
    return room.subspan(AX25_ADDR_SIZE);
}

bool take_address(Packet& frame, ax25_addr& address)
{
    return buf_pull(frame, address.bytes) == AX25_ADDR_SIZE;
}

}  // namespace

bool ax25_path::add(const ax25_addr& digipeater)
{
    if (size_ == AX25_MAX_DIGIS)
        return false;
    hops_[size_++] = digipeater;
    return true;
}

void ax25_hdr_build(const ax25_hdr& header, Packet& frame)
{
    MutableBytes room = buf_prepend(frame, (2 + header.digipeaters.size()) * AX25_ADDR_SIZE);
    room = put_address(room, header.destination, header.cmdrsp == ax25_cmdrsp::command ? AX25_COMMAND_BIT : 0);
    room = put_address(room, header.source, header.cmdrsp == ax25_cmdrsp::response ? AX25_COMMAND_BIT : 0);
    for (size_t i = 0; i < header.digipeaters.size(); ++i)
        room = put_address(room, header.digipeaters[i], i < header.nrepeated ? AX25_REPEATED : 0);
}

std::optional<ax25_hdr> ax25_hdr_parse(Packet& frame)
{
    ax25_hdr header;
    if (!take_address(frame, header.destination) || !take_address(frame, header.source))
        return std::nullopt;
    // Equal bits, both clear or both set, leave the frame as neither command nor response.
    if ((ssid_byte(header.destination) ^ ssid_byte(header.source)) & AX25_COMMAND_BIT)
        header.cmdrsp = ssid_byte(header.source) & AX25_COMMAND_BIT ? ax25_cmdrsp::response : ax25_cmdrsp::command;

    // Starting from the source covers a frame without digipeaters, whose source bears the last
    // mark. A frame that ends too soon, or has an eighth digipeater, is refused.
    for (ax25_addr address = header.source; !(ssid_byte(address) & AX25_LAST_ADDRESS);) {
        if (!take_address(frame, address) || !header.digipeaters.add(address))
            return std::nullopt;
        // Each digipeater adds at most one, which keeps the count within the path.
        if (ssid_byte(address) & AX25_REPEATED)
            ++header.nrepeated;
    }
    return header;
}

}  // namespace zav
