// What the operator can set about AX.25.
// A link copies its parameters when it is made, and brings those that could not work into range.
#pragma once

#include "ax25/address.h"

namespace zav {

// The link address of every AX.25 interface that is attached from now on. All zero until it is set.
inline ax25_addr ax25_mycall;

// How T1 grows each time it runs out.
enum class ax25_timer_type { exponential, linear, original };

struct ax25_config {
    u16 maxframe = 1;
    u16 window = 2048;  // bytes
    u16 paclen = 256;
    u16 version = 2;
    u16 pthresh = 128;  // bytes
    u16 retry = 10;     // 0: no limit
    i32 irtt = 5000;    // ms
    i32 t3 = 0;         // ms; 0: an idle link is not polled
    i32 t4 = 300;       // seconds; 0: an idle link is not closed

    // These hold for every link at once.
    ax25_timer_type timertype = ax25_timer_type::exponential;
    i32 blimit = 30;

    bool digipeat = true;
    bool autoroute = false;
    bool jumpstart = false;  // the listener gets a link as soon as it is up, not with its first data
    u16 heard_filter = 0;
};

inline ax25_config ax25_settings;

}  // namespace zav
