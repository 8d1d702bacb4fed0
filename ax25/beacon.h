// Beacons: the station's identification, sent to ID in a UI frame at fixed intervals.
// Each interface has a flag that says whether it takes part.
#pragma once

#include "net/if/iface.h"

namespace zav {

// Nothing is sent until there is a text.
inline std::optional<std::string> ax25_beacon_text;

// Sends the beacons when it runs out, and starts again.
extern timer ax25_beacon_timer;

void ax25_beacon_out(iface& out);

}  // namespace zav
