/*
 * Prints the socket table or the details of one socket, and makes a socket retransmit on request.
 * Both commands that take a number go through with_socket, which checks it and passes the socket
 * to the action it was given. Details come from the protocol's own status printer where there is
 * one, else from the queue lengths.
 */
#include "ax25/status.h"
#include "kernel/text.h"
#include "net/transport/sock/cmd/commands.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/protocol.h"
#include "net/transport/sock/text.h"
#include "net/transport/tcp/status.h"
#include "net/transport/udp/udp.h"
#include "platform/memory.h"

namespace zav {
namespace {

u32 pcb_id(const sock& s)
{
    return s.pcb ? s.pcb->id() : 0;
}

void list_sockets()
{
    sock_out_string("S#  Type    PCB      Remote socket         Owner\n");
    for (const Socket& s : sock_all()) {
        sock_out_printf("%3d %-8s%-8x %-22s%-8x %-10s\n", s->number, s->protocol->name, pcb_id(*s),
                        sock_peer_text(s).c_str(), s->owner ? pc_ptr_to_long(s->owner.get()) : 0,
                        s->owner ? s->owner->name.c_str() : "");
    }
}

std::string settings_text(const sock& s)
{
    std::string text =
        txt_printf("%s %x %s", s.protocol->name, pcb_id(s), s.mode == sock_mode::ascii ? "ascii" : "binary");
    if (!s.eol.empty())
        text += " eol seq:";
    // The line end is shown in hexadecimal, as it is made of control characters: "\r" prints as
    // "0d".
    for (const u8 byte : as_bytes(s.eol))
        text += txt_printf(" %02x", byte);
    return text + "\n";
}

std::string queues_text(const sock& s, const char* unit)
{
    return txt_printf("Inqlen: %ld %s\nOutqlen: %ld %s\n", sock_qlen(&s, sock_direction::input), unit,
                      sock_qlen(&s, sock_direction::output), unit);
}

std::string control_block_text(const sock& s)
{
    // The control block is used without a test, so the caller must make sure that pcb is set, as
    // show_socket does.
    switch (sock_type_of(s)) {
    case sock_type::tcp:
        return tcp_print_tcb(*s.pcb.as<tcb>());
    case sock_type::udp:
        return UDP_STATUS_HEADING + udp_status_line(*s.pcb.as<ucb>());
    case sock_type::ax25_link:
        return ax25_cb_print(*s.pcb.as<axcb>());
    case sock_type::raw_ip:
    case sock_type::local_datagram:
        return queues_text(s, "packets");
    case sock_type::local_stream:
        return queues_text(s, "bytes");
    default:
        return "";
    }
}

void show_socket(sock& s)
{
    sock_out_string(settings_text(s) + (s.pcb ? control_block_text(s) : ""));
}

void kick_socket(sock& s)
{
    // A protocol without a kick function is passed over without a message.
    if (s.protocol->kick && !sock_kick_conn(&s))
        sock_out_string("Kick not successfull\n");
}

int with_socket(const std::string& word, void (*action)(sock&))
{
    const i32 number = txt_decimal(word);
    // The lower bound is tested first, so the difference is not negative when it is cast. With ten
    // slots the last number accepted is SOCK_FIRST + 9.
    if (number < SOCK_FIRST || static_cast<size_t>(number - SOCK_FIRST) >= sock_count()) {
        sock_out_string("Number out of range\n");
        return 1;
    }
    if (sock* s = sock_from_number(number))
        action(*s);
    else
        sock_out_string("Socket not in use\n");
    return 0;
}

}  // namespace

int cmd_socket(Args args)
{
    if (args.size() > 1)
        return with_socket(args[1], show_socket);
    list_sockets();
    return 0;
}

int cmd_skick(Args args)
{
    // The argument is read unchecked, so this must be called with at least one word after the
    // command.
    return with_socket(args[1], kick_socket);
}

}  // namespace zav
