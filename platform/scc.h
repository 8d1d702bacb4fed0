// The registers of the Z8530 serial communications controller, as far as SDLC mode needs them.
// A register other than 0 is reached by first writing its number to the channel's control port.
#pragma once

#include "platform/types.h"

namespace zav {

// clang-format off
enum scc_write_register : u8 { WR0, WR1, WR2, WR3, WR4, WR5, WR6, WR7, WR8, WR9, WR10, WR11, WR12, WR13, WR14, WR15 };
enum scc_read_register : u8 { RR0, RR1, RR2, RR3 };
// clang-format on

constexpr unsigned SCC_REGISTERS = 16;
constexpr size_t SCC_FCS_SIZE = 2;

constexpr u8 WR0_COMMAND = 0x38;
constexpr u8 WR0_RESET_STATUS = 0x10;
constexpr u8 WR0_SEND_ABORT = 0x18;
constexpr u8 WR0_RESET_TX_PENDING = 0x28;
constexpr u8 WR0_RESET_ERROR = 0x30;
constexpr u8 WR0_END_OF_INTERRUPT = 0x38;
constexpr u8 WR0_CRC_COMMAND = 0xC0;
constexpr u8 WR0_RESET_RX_CRC = 0x40;
constexpr u8 WR0_RESET_TX_CRC = 0x80;
constexpr u8 WR0_RESET_EOM = 0xC0;

constexpr u8 WR1_STATUS_INTERRUPT = 0x01;
constexpr u8 WR1_TX_INTERRUPT = 0x02;
constexpr u8 WR1_RX_INTERRUPT = 0x18;
constexpr u8 WR1_RX_EVERY_BYTE = 0x10;
constexpr u8 WR1_RX_SPECIAL_ONLY = 0x18;
constexpr u8 WR1_DMA_REQUESTS = 0xE0;

constexpr u8 WR3_RX_ENABLE = 0x01;
constexpr u8 WR3_RX_CRC = 0x08;
constexpr u8 WR3_HUNT = 0x10;
constexpr u8 WR3_AUTO_ENABLES = 0x20;  // the transmitter waits for CTS, the receiver for DCD
constexpr u8 WR3_8_BITS = 0xC0;

constexpr u8 WR4_SDLC = 0x20;

constexpr u8 WR5_TX_CRC = 0x01;
constexpr u8 WR5_RTS = 0x02;
constexpr u8 WR5_TX_ENABLE = 0x08;
constexpr u8 WR5_8_BITS = 0x60;

constexpr u8 WR7_FLAG = 0x7E;

// The two channels share this one.
constexpr u8 WR9_NO_VECTOR = 0x02;
constexpr u8 WR9_NO_LOWER_CHAIN = 0x04;
constexpr u8 WR9_MASTER_ENABLE = 0x08;
constexpr u8 WR9_RESET_B = 0x40;
constexpr u8 WR9_RESET_A = 0x80;
constexpr u8 WR9_RESET_CHIP = 0xC0;

constexpr u8 WR10_ABORT_ON_UNDERRUN = 0x04;
constexpr u8 WR10_MARK_IDLE = 0x08;
constexpr u8 WR10_NRZI = 0x20;
constexpr u8 WR10_CRC_PRESET = 0x80;

constexpr u8 WR11_PIN_GENERATOR = 0x02;
constexpr u8 WR11_PIN_DPLL = 0x03;
constexpr u8 WR11_PIN_IS_OUTPUT = 0x04;
constexpr u8 WR11_TX_FROM_PIN = 0x08;
constexpr u8 WR11_TX_FROM_GENERATOR = 0x10;
constexpr u8 WR11_TX_FROM_DPLL = 0x18;
constexpr u8 WR11_RX_SOURCE = 0x60;
constexpr u8 WR11_RX_FROM_GENERATOR = 0x40;
constexpr u8 WR11_RX_FROM_DPLL = 0x60;

// The generator divides the chip's clock by 2 * (time constant + 2); the constant is in WR12 and WR13.
constexpr u32 SCC_CONSTANT_BIAS = 2;
constexpr u32 SCC_DPLL_DIVISOR = 32;

constexpr u8 WR14_GENERATOR_ON = 0x01;
constexpr u8 WR14_GENERATOR_FROM_CLOCK = 0x02;
constexpr u8 WR14_TX_DMA_REQUESTS = 0x04;
constexpr u8 WR14_DPLL_SEARCH = 0x20;
constexpr u8 WR14_DPLL_FROM_GENERATOR = 0x80;
constexpr u8 WR14_DPLL_NRZI = 0xE0;

// The other bits of WR15 are those of RR0: they say which changes interrupt.
constexpr u8 WR15_EXTENDED_WR7 = 0x01;

constexpr u8 RR0_RX_READY = 0x01;
constexpr u8 RR0_TX_EMPTY = 0x04;
constexpr u8 RR0_DCD = 0x08;
constexpr u8 RR0_CTS = 0x20;
constexpr u8 RR0_EOM = 0x40;  // the transmitter has run dry, which ends its frame
constexpr u8 RR0_ABORT = 0x80;

constexpr u8 RR1_OVERRUN = 0x20;
constexpr u8 RR1_CRC_ERROR = 0x40;
constexpr u8 RR1_END_OF_FRAME = 0x80;

// As read through channel B.
constexpr u8 RR2_CAUSE = 0x06;
constexpr u8 RR2_TRANSMIT = 0x00;
constexpr u8 RR2_STATUS = 0x02;
constexpr u8 RR2_RECEIVE = 0x04;
constexpr u8 RR2_SPECIAL = 0x06;
constexpr u8 RR2_CHANNEL_A = 0x08;

// As read through channel A, whose own bits are these shifted.
constexpr u8 RR3_STATUS = 0x01;
constexpr u8 RR3_TRANSMIT = 0x02;
constexpr u8 RR3_RECEIVE = 0x04;
constexpr unsigned RR3_CHANNEL_A_SHIFT = 3;

}  // namespace zav
