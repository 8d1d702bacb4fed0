#include <array>

#include "apps/remote/cmd/commands.h"
#include "apps/remote/server.h"
#include "console/lookup.h"
#include "kernel/bytes.h"
#include "kernel/options.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

constexpr const char* OPTION_LETTERS = "a:p:k:s:";

struct request {
    u16 port = REMOTE_PORT;
    std::string key;
    std::string kick_address;  // as it is sent: four bytes, or none
};

std::string address_bytes(u32 address)
{
    std::array<u8, 4> bytes;
    pc_put_be32(bytes, 0, address);
    return std::string(as_text(bytes));
}

std::optional<std::string> remote_datagram(std::string_view command, const request& wanted)
{
    if (command.starts_with('r'))
        return char{REMOTE_RESET} + wanted.key;
    if (command.starts_with('e'))
        return char{REMOTE_EXIT} + wanted.key;
    if (command.starts_with('k'))
        return char{REMOTE_KICK} + wanted.kick_address;
    return std::nullopt;
}

void send_request(Socket s, const std::string& host, const std::string& command, const request& wanted)
{
    const std::optional<u32> address = lookup_host(host);
    if (!address)
        return;
    const std::optional<std::string> datagram = remote_datagram(command, wanted);
    if (!datagram)
        sock_out_printf("Unknown command %s\n", command.c_str());
    else if (!sock_send_data_to(s, as_bytes(*datagram), ipsock{*address, wanted.port}))
        sock_out_printf("sendto failed: socket error %d\n", sock_errno);
}

}  // namespace

int cmd_remote(Args args)
{
    const scanned_options scanned = getopt(args, OPTION_LETTERS);
    sock_out_string(scanned.complaints);
    request wanted;
    for (const option& given : scanned.options) {
        if (given.letter == 'p') {
            const std::optional<u16> port = parse_port(given.argument);
            if (!port)
                return -1;
            wanted.port = *port;
        } else if (given.letter == 'k') {
            wanted.key = given.argument;
        } else if (given.letter == 'a') {
            const std::optional<u32> address = lookup_host(given.argument);
            if (!address)
                return -1;
            wanted.kick_address = address_bytes(*address);
        } else if (given.letter == 's') {
            remote_key = given.argument;
            return 0;
        }
    }
    if (scanned.operands.size() < 2) {
        sock_out_string("Insufficient args\n");
        return -1;
    }
    // Sent to the station itself, a reset or exit would do what fetched lines may not.
    if (proc_current->fetch_depth > 0 && !scanned.operands[1].starts_with('k')) {
        sock_out_string("A fetched file may only kick\n");
        return -1;
    }
    const OwnedSocket s = sock_create(sock_family::internet, sock_kind::datagram);
    if (!s) {
        sock_out_string("socket failed\n");
        return 1;
    }
    send_request(s, scanned.operands[0], scanned.operands[1], wanted);
    return 0;
}

// The scan goes on behind every operand: a key in the wrong place is still a key.
void remote_mask_keys(std::span<std::string> words)
{
    while (!words.empty()) {
        const scanned_options scanned = getopt(words, OPTION_LETTERS);
        for (const option& given : scanned.options) {
            if (std::string& word = words[given.word]; given.letter == 'k' || given.letter == 's')
                word.replace(word.size() - given.argument.size(), std::string::npos, "*");
        }
        words = words.last(scanned.operands.size());
    }
}

int start_remote(Args args)
{
    const std::optional<u16> port = args.size() > 1 ? parse_port(args[1]) : REMOTE_PORT;
    return port ? remote_serve(*port) : 1;
}

int stop_remote(Args)
{
    remote_stop();
    return 0;
}

}  // namespace zav
