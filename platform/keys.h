// Turns what a terminal sends into what a PC keyboard would.
// A function or cursor key becomes 0 and its scan code, and CR LF the CR; everything else stays as it was typed.
#pragma once

#include <deque>
#include <string>

#include "platform/types.h"

namespace zav {

class KeyDecoder {
public:
    void feed(u8 byte);

    // True while the last bytes could still be the start of a key's sequence.
    bool undecided() const { return !sequence_.empty(); }
    // No more came in time, so they were typed.
    void give_up();

    std::deque<u8> keys;

private:
    std::string sequence_;
    bool after_carriage_return_ = false;
};

}  // namespace zav
