// The station does not speak NET/ROM, but its operator hears it on the channel.
#include "net/if/decode/decoders.h"

namespace zav {

namespace {

// Tells the two kinds of frame apart by their first byte: this value opens a routing broadcast,
// and any other value is taken as the start of the origin's callsign.
constexpr u8 ROUTING_SIGNATURE = 0xFF;
constexpr size_t ALIAS_SIZE = 6;
// With 7-byte AX.25 addresses an entry is 7 + 6 + 7 + 1 = 21 bytes, so a full broadcast is 1 + 6 +
// 11 * 21 = 238 bytes.
constexpr size_t MOST_DESTINATIONS = 11;
constexpr u8 FAMILY_IP = 12;  // also IP's protocol number within its family

// The operations count up from zero and their order is their value in the frame, so a new one
// cannot go in between. The low four bits of the byte hold the operation and the high bits hold
// flags: 0x25 is OP_INFO with FLAG_MORE.
enum : u8 {
    OP_EXTENSION,
    OP_CONNECT,
    OP_CONNECT_ACK,
    OP_DISCONNECT,
    OP_DISCONNECT_ACK,
    OP_INFO,
    OP_INFO_ACK,
    OP_MASK = 0x0F,
    FLAG_MORE = 0x20,
    FLAG_NAK = 0x40,
    FLAG_CHOKE = 0x80,
};

using transport_hdr = std::array<u8, 5>;

// Each of these pulls a field and prints it, or gives false at the end of the frame.
bool print_callsign(decoding& frame, const char* before, int width = 0)
{
    // Pulling moves the frame on to the next field, so the order of the print calls is the order
    // of the fields. The text in `before` appears only together with its field.
    const auto call = buf_pull_array<AX25_ADDR_SIZE>(frame.rest);
    if (call)
        frame.print("%s%*s", before, width, trace_callsign({*call}).c_str());
    return call.has_value();
}

bool print_alias(decoding& frame, const char* before, int width = 0)
{
    const auto alias = buf_pull_array<ALIAS_SIZE>(frame.rest);
    if (alias)
        frame.print("%s%*s", before, width, trace_name_field(*alias).c_str());
    return alias.has_value();
}

bool print_number(decoding& frame, const char* before, int width = 0)
{
    const std::optional<u8> number = buf_pull_byte(frame.rest);
    if (number)
        frame.print("%s%*u", before, width, *number);
    return number.has_value();
}

// The destination and its alias, the best neighbour, and the quality of that way.
bool print_destination(decoding& frame)
{
    // The && chain stops at the first field that is missing, so nothing after it is pulled or
    // printed.
    return print_callsign(frame, "        ", 12) && print_alias(frame, "", 8) && print_callsign(frame, "    ", 12) &&
           print_number(frame, "    ", 3);
}

void print_routing(decoding& frame)
{
    // The signature was only peeked at by the caller, so it is still in front of the alias.
    buf_skip(frame.rest, sizeof ROUTING_SIGNATURE);
    if (!print_alias(frame, "NET/ROM Routing: "))
        return;
    frame.print("\n");
    // The count is tested first, so after eleven entries nothing more is pulled. A shorter list
    // ends when an entry cannot be read in full.
    for (size_t i = 0; i < MOST_DESTINATIONS && print_destination(frame); ++i)
        frame.print("\n");
}

// Gives false only when a field that follows the header is missing, and then the caller leaves out
// the flags and the end of the line.
bool print_operation(decoding& frame, const transport_hdr& header)
{
    // The names fit the info operations. An extension has its family and protocol in the first two
    // bytes, and a connect acknowledgement has the answering side's circuit in the third and
    // fourth.
    const auto [index, id, sent, received, opcode] = header;
    frame.print("         ");
    switch (opcode & OP_MASK) {
    case OP_EXTENSION:
        frame.print("protocol family %x, proto %x", index, id);
        return true;
    case OP_CONNECT:
        frame.print("conn rqst: ckt %d/%d", index, id);
        return print_number(frame, " wnd ") && print_callsign(frame, " ") && print_callsign(frame, "@");
    case OP_CONNECT_ACK:
        frame.print("conn ack: ur ckt %d/%d my ckt %d/%d", index, id, sent, received);
        return print_number(frame, " wnd ");
    case OP_DISCONNECT:
        frame.print("disc: ckt %d/%d", index, id);
        return true;
    case OP_DISCONNECT_ACK:
        frame.print("disc ack: ckt %d/%d", index, id);
        return true;
    case OP_INFO:
        frame.print("info: ckt %d/%d txseq %d rxseq %d", index, id, sent, received);
        return true;
    case OP_INFO_ACK:
        frame.print("info ack: ckt %d/%d txseq %d rxseq %d", index, id, sent, received);
        return true;
    default:
        frame.print("unknown transport type %d", opcode & OP_MASK);
        return true;
    }
}

// Gives the decoder for what follows the header, or an empty one if there is nothing further to
// decode.
trace_decoder print_transport(decoding& frame)
{
    const std::optional<transport_hdr> header = buf_pull_array<sizeof(transport_hdr)>(frame.rest);
    if (!header)
        return {};
    const auto [family, protocol, sent, received, opcode] = *header;
    // An IP datagram gets no transport line of its own; the IP decoder goes on from the byte after
    // the header.
    if ((opcode & OP_MASK) == OP_EXTENSION && family == FAMILY_IP && protocol == FAMILY_IP)
        return {trace_ip};
    if (print_operation(frame, *header)) {
        // An opcode byte of 0xA5 is an info operation that ends in " CHOKE MORE".
        frame.print("%s%s%s\n", opcode & FLAG_CHOKE ? " CHOKE" : "", opcode & FLAG_NAK ? " NAK" : "",
                    opcode & FLAG_MORE ? " MORE" : "");
    }
    return {};
}

}  // namespace

trace_decoder trace_netrom(decoding& frame)
{
    // Stays zero if the frame is empty, which leads to the callsign branch, where the first pull
    // fails and nothing is printed.
    u8 first = 0;
    buf_peek(frame.rest, {&first, 1});
    if (first == ROUTING_SIGNATURE) {
        print_routing(frame);
        return {};
    }
    if (!print_callsign(frame, "NET/ROM: ") || !print_callsign(frame, "->") || !print_number(frame, " ttl "))
        return {};
    frame.print("\n");
    return print_transport(frame);
}

}  // namespace zav
