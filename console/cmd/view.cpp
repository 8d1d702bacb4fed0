// The commands that show what a file or the memory holds.
#include <algorithm>

#include "console/cmd/commands.h"
#include "console/pager.h"
#include "kernel/text.h"
#include "net/if/trace.h"
#include "net/transport/sock/io.h"
#include "platform/memory.h"

namespace zav {
namespace {

constexpr i64 TAIL_BYTES = 2000;
constexpr int TAIL_NEWLINES = 18;

constexpr u32 DUMP_LINE = 16;
constexpr i32 DUMP_DEFAULT = 128;
constexpr i32 DUMP_MOST = 256;

struct far_address {
    u16 segment;
    u16 offset;
};

std::optional<far_address> dump_position;

std::optional<far_address> dump_address(const std::string& word)
{
    if (word == ".")
        return dump_position;
    const u32 both = addr_hex_value(word);
    return far_address{static_cast<u16>(both >> 16), static_cast<u16>(both)};
}

// Nothing unless all of it lies in the heap.
std::optional<std::vector<u8>> read_heap(far_address at, u32 length)
{
    constexpr u32 paragraph = 16;
    const u32 physical = at.segment * paragraph + at.offset;
    if (physical + length > mem_stats.heap_size)
        return std::nullopt;
    std::vector<u8> bytes(length);
    pc_memory_peek(physical, bytes);
    return bytes;
}

// From the 18th newline before the end, or all of it.
std::string_view last_lines(std::string_view text)
{
    int newlines = 0;
    for (size_t at = text.size(); at > 1;) {
        if (text[--at] == '\n' && ++newlines == TAIL_NEWLINES)
            return text.substr(at);
    }
    return text;
}

}  // namespace

int cmd_more(Args args)
{
    return console_page(args[1], File::open(args[1], file_mode::read));
}

int cmd_tail(Args args)
{
    File file = File::open(args[1], file_mode::read);
    if (!file) {
        sock_out_printf("Can't open input file %s: %s\n", args[1].c_str(), pc_error_text().c_str());
        return -1;
    }
    const HeapBytes buffer = HeapBytes::make_wait(TAIL_BYTES);
    file.seek(std::max(file.size() - TAIL_BYTES, i64{0}));
    const size_t length = file.read(buffer.bytes());
    if (file.failed()) {
        sock_out_printf("Can't read input file %s: %s\n", args[1].c_str(), pc_error_text().c_str());
        return -1;
    }
    sock_out_string(last_lines(buffer.text().substr(0, length)));
    sock_out_char('\n');
    return 0;
}

int cmd_dump(Args args)
{
    if (args.size() < 2 || args.size() > 3) {
        sock_out_string("Usage:- dump <hex-address | .> [decimal-range] \n");
        return 0;
    }
    const i32 range = args.size() > 2 ? txt_decimal(args[2]) : DUMP_DEFAULT;
    if (range < 1 || range > DUMP_MOST) {
        sock_out_string("Invalid dump range. Valid is 1 to 256\n");
        return 0;
    }
    const u32 length = (range + DUMP_LINE - 1) / DUMP_LINE * DUMP_LINE;
    const std::optional<far_address> at = dump_address(args[1]);
    const std::optional<std::vector<u8>> bytes = at ? read_heap(*at, length) : std::nullopt;
    if (!bytes) {
        sock_out_string("Invalid dump address. Only the heap can be read\n");
        return 0;
    }
    dump_position = {at->segment, static_cast<u16>(at->offset + length)};
    sock_out_printf("\t\tMain Memory Dump Of Location %04X:%04X\n", at->segment, at->offset);
    sock_out_string("Addr (offset)\t\tHexadecimal\t\t\tAscii\n\n");
    for (u32 offset = 0; offset < length; offset += DUMP_LINE)
        sock_out_string(trace_hex_line(offset, Bytes(*bytes).subspan(offset, DUMP_LINE)));
    return 0;
}

}  // namespace zav
