// The frame layer of an AX.25 interface: addressing on the way out; digipeating and delivery on the way in.
// Sending never switches processes and never waits for memory: a frame that cannot be built is lost.
#pragma once

#include "ax25/header.h"
#include "net/if/iface.h"

namespace zav {

struct axcb;

inline ax25_addr ax25_if_call(const iface& ifp)
{
    return ax25_addr_from(ifp.hwaddr);
}

// Makes it an AX.25 interface, with ax25_mycall as its link address.
void ax25_if_setup(iface& ifp);

// Sends by the destination's route. A source whose first byte is 0 stands for the interface's own call.
bool ax25_frame_out(iface& out, const ax25_addr& destination, const ax25_addr& source, ax25_cmdrsp cmdrsp, u8 control,
                    Packet data);
// The output slot of an AX.25 interface.
bool ax25_ui_out(iface& out, Bytes destination, Bytes source, u16 pid, Packet data);

// Takes a received frame, without KISS byte or FCS.
void ax25_frame_in(iface& from, Packet frame);

// Where the information of an I or UI frame came from.
struct ax25_origin {
    iface& from;
    axcb* link;  // null for a UI frame
    ax25_addr source;
    bool multicast;
};

struct ax25_pid_entry {
    u8 pid;
    void (*handle)(const ax25_origin& origin, Packet data);
};

// Filled by station/.
extern const std::span<const ax25_pid_entry> ax25_pid_table;

// Hands the information to the protocol that its first byte names.
void ax25_pid_call(const ax25_origin& origin, Packet information);

// Plain text goes to its link's user; that of a UI frame goes to ax25_ui_receiver, which station/ fills.
void ax25_text_in(const ax25_origin& origin, Packet data);
extern void (*const ax25_ui_receiver)(const iface& from, const ax25_addr& source, Packet data);

}  // namespace zav
