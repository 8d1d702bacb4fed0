// The link procedure of AX.25 version 2.0 (LAPB, modulo 8): what each frame and each timer does in each state.
// Only an upcall can switch processes in here, so each step makes its upcalls last. No FRMR is ever sent.
#pragma once

#include "ax25/link.h"

namespace zav {

// Takes a frame of this link, control byte first.
void lapb_frame_in(axcb& receiver, ax25_cmdrsp cmdrsp, Packet frame);

void lapb_t1_expiry(axcb& link);
void lapb_t3_expiry(axcb& link);
void lapb_t4_expiry(axcb& link);

// Each of these ends in the state upcall, after which the link may be gone.
void lapb_new_state(axcb& link, lapb_state state);
void lapb_start_link(axcb& link);
void lapb_release_link(axcb& link);

// Forgets the round-trip times that were measured.
void lapb_reset_rtt(axcb& link);
// Sends as much of the queue as the window allows.
void lapb_send_window(axcb& link);
// Tells the peer that we have room again.
void lapb_send_ready(axcb& link);

inline bool lapb_receiver_busy(const axcb& link)
{
    return buf_packet_len(link.rxq) >= link.window;
}

}  // namespace zav
