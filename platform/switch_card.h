// The QUORVILE switch card: a window of shared memory, doorbells, and up to two processors of its own.
// Each processor passes frames between its slots and a wire.
#pragma once

namespace zav {

class MachineLine;

// The "ipc" line of machine.cfg. Lines with the same control port are processors of one card.
void pc_switch_card_plug(MachineLine& line);

}  // namespace zav
