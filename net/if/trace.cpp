#include "net/if/trace.h"

#include <algorithm>

#include "kernel/text.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace zav {

namespace {

constexpr size_t HEX_LINE_BYTES = 16;
constexpr size_t ASCII_LINE_BYTES = 64;

std::string offset_text(size_t offset)
{
    return txt_printf("%04x  ", static_cast<u16>(offset));
}

std::string trace_hex_dump(const Packet& frame)
{
    std::string out;
    std::array<u8, HEX_LINE_BYTES> line;
    for (size_t offset = 0; offset < buf_packet_len(frame); offset += line.size())
        out += trace_hex_line(offset, Bytes(line).first(buf_peek(frame, line, offset)));
    return out;
}

std::string trace_ascii_dump(const Packet& frame)
{
    std::string out;
    std::array<u8, ASCII_LINE_BYTES> line;
    for (size_t offset = 0; offset < buf_packet_len(frame); offset += line.size()) {
        const Bytes piece = Bytes(line).first(buf_peek(frame, line, offset));
        out += offset_text(offset) + trace_printable(as_text(piece)) + '\n';
    }
    return out;
}

std::string describe(const Packet& frame, const trace_type_entry* entry, u16 flags)
{
    if (buf_packet_len(frame) == 0)
        return "empty packet!!\n";
    decoding copy{buf_dup_ref(frame)};
    if (!copy.rest)
        return "No space!!\n";
    for (trace_decoder next = entry ? entry->decoder : trace_decoder{}; next.run && buf_packet_len(copy.rest) > 0;)
        next = next.run(copy);
    // A frame that ends early stops its decoder in mid-line.
    if (!copy.text.empty() && copy.text.back() != '\n')
        copy.text += '\n';
    if (flags & TRACE_HEX)
        return copy.text + trace_hex_dump(frame);
    return flags & TRACE_ASCII ? copy.text + trace_ascii_dump(copy.rest) : copy.text;
}

const trace_type_entry* entry_for(link_type type)
{
    const auto found = std::ranges::find(trace_types, type, &trace_type_entry::type);
    return found == trace_types.end() ? nullptr : &*found;
}

// A trace on the screen bypasses the sessions, so it would scribble over any but the console's.
bool has_outlet(const iface& ifp)
{
    return ifp.trace_file || trace_screen_is_ours();
}

void write_out(iface& ifp, std::string_view text)
{
    if (!ifp.trace_file)
        return pc_console_write(text);
    ifp.trace_file.write(text);
    ifp.trace_file.flush();
}

}  // namespace

void decoding::print(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    text += txt_vprintf(format, arguments);
    va_end(arguments);
}

void trace_dump(iface* ifp, u16 direction, link_type type, const Packet& frame)
{
    if (!ifp || !(ifp->trace_flags & direction) || !has_outlet(*ifp))
        return;
    const trace_type_entry* entry = entry_for(type);
    const bool filtered = direction == TRACE_RECEIVED && (ifp->trace_flags & TRACE_NO_BROADCASTS);
    if (filtered && entry && entry->for_us && !entry->for_us(*ifp, frame))
        return;
    const std::string heading = txt_printf("\n%s - %s %s:\n", pc_time_text().c_str(), ifp->name.c_str(),
                                           direction == TRACE_SENT ? "sent" : "recv");
    write_out(*ifp, heading + describe(frame, entry, ifp->trace_flags));
}

void trace_raw_dump(iface& ifp, u16 direction, const Packet& frame)
{
    if (!has_outlet(ifp))
        return;
    const std::string heading =
        txt_printf("\n******* raw packet dump (%s %s)\n", direction & TRACE_SENT ? "send" : "recv", ifp.name.c_str());
    write_out(ifp, heading + trace_hex_dump(frame) + "*******\n");
}

void trace_close_all()
{
    for (iface& ifp : if_list) {
        ifp.trace_flags = 0;
        ifp.trace_file.close();
    }
}

std::string trace_printable(std::string_view text)
{
    std::string shown(text);
    std::ranges::replace_if(
        shown, [](u8 c) { return c < ' ' || c > '~'; }, '.');
    return shown;
}

std::string trace_hex_line(size_t offset, Bytes bytes)
{
    constexpr size_t characters_at = 55;
    std::string line = offset_text(offset);
    std::string characters;
    for (const u8 byte : bytes) {
        line += txt_printf("%02x ", byte);
        characters += static_cast<char>(byte & 0x7F);
    }
    line.resize(characters_at, ' ');
    return line + trace_printable(characters) + '\n';
}

}  // namespace zav
