// The 16550A UART: its registers, by the names of the data sheet, and the "uart" line of machine.cfg.
// The far side of the chip is a host serial port or a pty.
#pragma once

#include "platform/types.h"

namespace zav {

class MachineLine;

// uart BASE IRQ device PATH, or uart BASE IRQ pty LINK.
void pc_uart_plug(MachineLine& line);

constexpr size_t UART_FIFO_SIZE = 16;
// The speed with a divisor of 1.
constexpr u32 UART_BASE_SPEED = 115200;

// Offsets from the base port. DLL and DLM take the place of the first two while LCR_DLAB is set.
enum uart_register : u16 {
    UART_RBR = 0,
    UART_THR = 0,
    UART_DLL = 0,
    UART_IER = 1,
    UART_DLM = 1,
    UART_IIR = 2,
    UART_FCR = 2,
    UART_LCR = 3,
    UART_MCR = 4,
    UART_LSR = 5,
    UART_MSR = 6,
    UART_SCR = 7,
};

constexpr u8 IER_RECEIVE = 0x01;
constexpr u8 IER_TRANSMIT = 0x02;
constexpr u8 IER_MODEM = 0x08;
constexpr u8 IER_BITS = 0x0F;

constexpr u8 IIR_NONE = 0x01;
constexpr u8 IIR_CAUSE = 0x06;
constexpr u8 IIR_MODEM = 0x00;
constexpr u8 IIR_TRANSMIT = 0x02;
constexpr u8 IIR_RECEIVE = 0x04;
constexpr u8 IIR_TIMEOUT = 0x08;
constexpr u8 IIR_FIFOS = 0xC0;

constexpr u8 FCR_ENABLE = 0x01;
constexpr u8 FCR_RESET_RECEIVE = 0x02;
constexpr u8 FCR_RESET_TRANSMIT = 0x04;
constexpr u8 FCR_TRIGGER_4 = 0x40;
constexpr unsigned FCR_TRIGGER_SHIFT = 6;

constexpr u8 LCR_WORD = 0x03;  // data bits, less five
constexpr u8 LCR_7_BITS = 0x02;
constexpr u8 LCR_8_BITS = 0x03;
constexpr u8 LCR_TWO_STOPS = 0x04;
constexpr u8 LCR_PARITY = 0x08;
constexpr u8 LCR_EVEN = 0x10;
constexpr u8 LCR_DLAB = 0x80;

constexpr u8 MCR_DTR = 0x01;
constexpr u8 MCR_RTS = 0x02;
constexpr u8 MCR_OUT2 = 0x08;  // on a PC, connects the interrupt line
constexpr u8 MCR_BITS = 0x1F;

constexpr u8 LSR_DATA_READY = 0x01;
constexpr u8 LSR_OVERRUN = 0x02;
constexpr u8 LSR_THR_EMPTY = 0x20;
constexpr u8 LSR_ALL_SENT = 0x40;

// The low four bits tell which of the high four have changed since the last reading.
constexpr unsigned MSR_CHANGE_SHIFT = 4;
constexpr u8 MSR_RING_ENDED = 0x04;
constexpr u8 MSR_CTS = 0x10;
constexpr u8 MSR_DSR = 0x20;
constexpr u8 MSR_RING = 0x40;
constexpr u8 MSR_RLSD = 0x80;

}  // namespace zav
