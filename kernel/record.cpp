#include "kernel/record.h"

#include <bitset>

namespace zav {

namespace {

// Every name has all four digits, and is not given out again until the others have had their turn.
constexpr u32 FIRST_NAME = 0x1000;
constexpr u32 NAME_COUNT = 0x10000 - FIRST_NAME;
constexpr u32 ID_SUFFIX = 0x0008;

std::bitset<NAME_COUNT> taken;
u32 next_name = 0;

u32 take_name()
{
    for (u32 tries = 0; tries < NAME_COUNT && taken[next_name]; ++tries)
        next_name = (next_name + 1) % NAME_COUNT;
    taken[next_name] = true;
    return FIRST_NAME + std::exchange(next_name, (next_name + 1) % NAME_COUNT);
}

}  // namespace

ControlBlock::ControlBlock() : id_(take_name() << 16 | ID_SUFFIX) {}

ControlBlock::~ControlBlock()
{
    taken[(id_ >> 16) - FIRST_NAME] = false;
}

}  // namespace zav
