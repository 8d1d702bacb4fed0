/*
 * Sends the beacon text as a UI frame on each AX.25 interface whose beacon flag is set whenever
 * the timer runs out, then restarts the timer.
 */
#include "ax25/beacon.h"

#include <algorithm>

#include "ax25/frame.h"

namespace zav {

timer ax25_beacon_timer([] {
    for (iface& ifp : if_list) {
        if (ifp.type == link_type::ax25 && ifp.beacon)
            ax25_beacon_out(ifp);
    }
    timer_start(ax25_beacon_timer);
});

void ax25_beacon_out(iface& out)
{
    constexpr ax25_addr ID = ax25_addr_make("ID");
    if (!ax25_beacon_text)
        return;
    // If no buffer can be had, this one beacon is skipped.
    Packet text = buf_alloc(ax25_beacon_text->size(), BUF_HEADROOM);
    if (!text)
        return;
    std::copy(ax25_beacon_text->begin(), ax25_beacon_text->end(), text.front().begin());
    ax25_ui_out(out, ID.bytes, out.hwaddr, AX25_PID_TEXT, std::move(text));
}

}  // namespace zav
