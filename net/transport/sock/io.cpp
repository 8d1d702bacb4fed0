#include "net/transport/sock/io.h"

#include <array>

#include "kernel/text.h"
#include "net/transport/sock/protocol.h"
#include "platform/clock.h"

namespace zav {

namespace {

constexpr size_t OUTPUT_SIZE = 512;
constexpr size_t FLUSH_AT = OUTPUT_SIZE - 9;
constexpr u8 TELNET_DATA_255 = 255;  // the telnet command escape, sent twice to stand for itself

struct output_run {
    std::string bytes;
    bool flush = false;
};

// Takes text off the front up to the point where the socket's output is due to be flushed.
output_run take_run(const sock& s, std::string_view& text)
{
    output_run run;
    while (!text.empty() && !run.flush) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == '\n' && s.mode == sock_mode::ascii)
            run.bytes += s.eol;
        else
            run.bytes.append(s.telnet_text && static_cast<u8>(c) == TELNET_DATA_255 ? 2 : 1, c);
        run.flush = c == s.flush_char || buf_packet_len(s.output) + run.bytes.size() >= FLUSH_AT;
    }
    return run;
}

// The buffer is taken off the socket while it grows, since the socket can go during a wait for memory.
bool buffer_run(const Socket& s, const output_run& run)
{
    Packet pending = std::move(s->output);
    buf_append_bytes(pending, as_bytes(run.bytes), run.flush ? 0 : OUTPUT_SIZE);
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    buf_append_chain(pending, std::move(s->output));
    s->output = std::move(pending);
    return true;
}

// A peer may send its Enter key as CR LF or CR NUL.
bool is_rest_of_line_end(u8 byte)
{
    return byte == '\n' || byte == '\0';
}

std::optional<u8> take_byte(const Socket& s)
{
    if (s && s->input)
        return buf_pull_byte(s->input);
    Packet data;
    if (sock_recv_buf(s, data) <= 0)
        return std::nullopt;
    const std::optional<u8> byte = buf_pull_byte(data);
    if (s)
        buf_append_chain(s->input, std::move(data));
    return byte;
}

}  // namespace

bool sock_put_string(Socket s, std::string_view text)
{
    // The text may belong to a record that goes while this waits.
    const std::string copy(text);
    for (text = copy; s && !text.empty();) {
        const output_run run = take_run(*s, text);
        if (!buffer_run(s, run) || (run.flush && !sock_flush_out(s)))
            return false;
    }
    return s || sock_refuse(SOCK_BAD_SOCKET);
}

bool sock_put_char(Socket s, char c)
{
    return sock_put_string(s, {&c, 1});
}

bool sock_printf(Socket s, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = txt_vprintf(format, arguments);
    va_end(arguments);
    return sock_put_string(s, text);
}

bool sock_flush_out(Socket s)
{
    if (!s)
        return sock_refuse(SOCK_BAD_SOCKET);
    return !s->output || sock_send_buf(s, std::move(s->output)) >= 0;
}

bool sock_out_char(char c)
{
    return sock_put_char(proc_current->output, c);
}

bool sock_out_string(std::string_view text)
{
    return sock_put_string(proc_current->output, text);
}

bool sock_out_printf(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = txt_vprintf(format, arguments);
    va_end(arguments);
    return sock_out_string(text);
}

bool sock_send_data(Socket s, Bytes data)
{
    Packet packet = buf_from_bytes(data);
    return sock_send_buf(s, std::move(packet)) >= 0;
}

bool sock_send_data_to(Socket s, Bytes data, const sock_addr& to)
{
    Packet packet = buf_from_bytes(data);
    return sock_send_buf(s, std::move(packet), &to) >= 0;
}

std::optional<u8> sock_get_byte(Socket s)
{
    for (;;) {
        const bool line_end_open = s && std::exchange(s->line_end_open, false);
        const std::optional<u8> byte = take_byte(s);
        if (!byte || !line_end_open || !is_rest_of_line_end(*byte))
            return byte;
    }
}

std::optional<char> sock_get_char(Socket s)
{
    const std::optional<u8> byte = sock_get_byte(s);
    if (!byte)
        return std::nullopt;
    const auto c = static_cast<char>(*byte);
    if (!s || s->mode != sock_mode::ascii || !s->eol.starts_with(c))
        return c;
    // The line ends here, without waiting for the byte after the CR: CR LF, CR NUL and a lone CR each end one line.
    if (s->eol.size() > 1)
        sock_line_ended(s);
    return '\n';
}

std::optional<std::string> sock_read_line(Socket s, size_t most, std::string* unfinished)
{
    std::string line;
    while (line.size() < most && !line.ends_with('\n')) {
        const std::optional<char> c = sock_get_char(s);
        if (!c) {
            if (unfinished)
                *unfinished = std::move(line);
            return std::nullopt;
        }
        line += *c;
    }
    return line;
}

std::optional<sock_line> sock_read_whole_line(Socket s, size_t most)
{
    constexpr size_t line_end = 2;
    std::optional<std::string> piece = sock_read_line(s, most + line_end);
    if (!piece)
        return std::nullopt;
    const std::string_view text = txt_strip_line_end(*piece);
    sock_line line{std::string(text.substr(0, most)), text.size() > most};
    while (piece && !piece->ends_with('\n'))
        piece = sock_read_line(s, OUTPUT_SIZE);
    return piece ? std::optional(std::move(line)) : std::nullopt;
}

std::optional<std::string> sock_recv_data(Socket s, size_t most, sock_addr* from)
{
    Packet data;
    if (sock_recv_buf(s, data, from) < 0)
        return std::nullopt;
    buf_trim(data, most);
    return buf_to_bytes(data);
}

// What has arrived is looked at now, so that nobody who sees input waiting is left to wait for a line end's rest.
void sock_line_ended(Socket s)
{
    if (s && !s->input && sock_qlen(s, sock_direction::input) > 0) {
        Packet arrived;
        sock_recv_buf(s, arrived);
        if (s)
            buf_append_chain(s->input, std::move(arrived));
    }
    if (!s)
        return;
    std::array<u8, 1> next{};
    if (buf_peek(s->input, next) == 0)
        s->line_end_open = true;
    else if (is_rest_of_line_end(next[0]))
        buf_skip(s->input, 1);
}

// A peer that sends more than this is left to fill its window.
constexpr size_t MOST_TAKEN_IN = 4 * OUTPUT_SIZE;

// What a look at a socket's input has taken aside, put back however the look ends: a kill unwinds through it too.
class InputAside {
public:
    explicit InputAside(const Socket& s)
        : s_(s), kept_(std::move(s->input)), line_end_open_(s->line_end_open), noblock_(std::exchange(s->noblock, true))
    {
    }
    InputAside(const InputAside&) = delete;
    InputAside& operator=(const InputAside&) = delete;
    ~InputAside()
    {
        if (!s_)
            return;
        s_->noblock = noblock_;
        s_->line_end_open = line_end_open_;
        buf_append_chain(kept_, std::move(s_->input));
        s_->input = std::move(kept_);
    }

    // What has arrived, taken without waiting. False once no more will come.
    bool take_in()
    {
        long length = 1;
        while (s_ && length > 0 && buf_packet_len(kept_) < MOST_TAKEN_IN) {
            Packet arrived;
            length = sock_recv_buf(s_, arrived);
            buf_append_chain(kept_, std::move(arrived));
        }
        return length > 0 || (length < 0 && sock_errno == SOCK_WOULD_BLOCK);
    }

private:
    Socket s_;
    Packet kept_;
    bool line_end_open_;
    bool noblock_;
};

bool sock_peer_ended(Socket s)
{
    if (!s)
        return true;
    if (s->pcb && s->protocol->peer_ended && s->protocol->peer_ended(*s))
        return true;
    if (!InputAside(s).take_in())
        return true;
    return sock_qlen(s, sock_direction::input) < 0;
}

namespace {

constexpr size_t WATCHER_STACK = 256;

// Again at every tick, since an alert ends only the wait that is under way, and there may be more to come.
void watch_peer(const Socket& s, proc* watched)
{
    while (!sock_peer_ended(s))
        proc_wait(s.get());
    for (;;) {
        proc_alert(watched, SOCK_RESET);
        proc_pause(PC_TICK_MS);
    }
}

}  // namespace

OwnedProc sock_watch_peer(Socket s)
{
    return OwnedProc(proc_create("peer watch", WATCHER_STACK, [s, watched = proc_current] { watch_peer(s, watched); }));
}

void sock_eol_set(sock* s, std::string_view sequence)
{
    if (s)
        s->eol = sequence;
}

void sock_telnet_text_set(sock* s, bool on)
{
    if (s)
        s->telnet_text = on;
}

sock_mode sock_mode_set(Socket s, sock_mode mode)
{
    sock_flush_out(s);
    return s ? std::exchange(s->mode, mode) : sock_mode::binary;
}

std::optional<char> sock_flushchar_set(sock* s, std::optional<char> c)
{
    return s ? std::exchange(s->flush_char, c) : std::nullopt;
}

}  // namespace zav
