// The interrupt of the synchronous card: it finds out who asks, and serves both channels and both timers.
// Changes of carrier, CTS and the like are told apart here.
#pragma once

namespace zav {

void tsync_irq_entry();

}  // namespace zav
