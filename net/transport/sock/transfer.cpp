/*
 * Moves a file through a socket piece by piece. The two entry points set the socket's mode, run
 * the loop for the chosen form and let Meter turn the outcome into a byte count or nothing. A loop
 * wraps its waits for the peer in `patiently` and counts a piece after it has been handed on, so
 * the total leaves out a piece that failed. A read of nothing ends a sending loop as a success;
 * sock_file_send then asks the file whether it failed.
 */
#include "net/transport/sock/transfer.h"

#include <algorithm>
#include <array>
#include <cinttypes>

#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr size_t PIECE_SIZE = 2048;

// Counts a transfer's bytes, and shows them as they pass.
class Meter {
public:
    Meter(transfer_progress kind, const char* verb) : kind_(kind), verb_(verb) {}

    // Keeps the remainder below a thousand for the next call: a first piece of 2048 bytes gives
    // two marks and leaves `mark_` at 2000, so the next mark is due at 3000. In byte_count both
    // steps print 2048, the second over the first because of the CR.
    void count(size_t bytes)
    {
        constexpr u64 step = 1000;
        for (total_ += bytes; mark_ + step <= total_; mark_ += step) {
            if (kind_ == transfer_progress::hash_marks)
                sock_out_char('#');
            else if (kind_ == transfer_progress::byte_count)
                sock_out_printf("Bytes %s : %" PRIu64 "\r", verb_, total_);
        }
    }

    // The newline comes after a failure too, so that what is printed next does not run into the
    // marks.
    std::optional<u64> finish(bool succeeded) const
    {
        if (kind_ != transfer_progress::none)
            sock_out_char('\n');
        return succeeded ? std::optional(total_) : std::nullopt;
    }

private:
    transfer_progress kind_;
    const char* verb_;
    u64 total_ = 0;
    u64 mark_ = 0;
};

// One wait for the peer, under a time limit where there is one.
template <std::invocable Wait>
auto patiently(i64 ms, Wait wait)
{
    if (ms <= 0)
        return wait();
    // The alarm lasts until this scope ends, so it covers one wait and the next piece starts with
    // the full time again. Reading or writing the file lies outside it.
    const Alarm limit(ms);
    return wait();
}

constexpr char CR = '\r';

// FTP's ASCII text, coming in. A CR at the end of one piece waits for the next to say what it is.
class CrlfDecoder {
public:
    std::string take(std::string_view wire)
    {
        std::string bytes;
        bytes.reserve(wire.size());
        for (const char c : wire) {
            // The exchange clears the flag before the byte is judged, and a second CR sets it
            // again below. Thus CR CR LF gives a CR and then a newline, and a piece ending in CR
            // followed by one starting with LF still gives a single newline.
            if (std::exchange(after_cr_, false)) {
                if (c == '\n' || c == '\0') {
                    bytes += c == '\n' ? '\n' : CR;
                    continue;
                }
                bytes += CR;
            }
            if (c == CR)
                after_cr_ = true;
            else
                bytes += c;
        }
        return bytes;
    }

    // What a stream that ended after a CR still owes.
    std::string finish() { return std::exchange(after_cr_, false) ? std::string(1, CR) : std::string(); }

private:
    bool after_cr_ = false;
};

// Takes a new packet for each piece, because sending moves the packet into the socket.
bool send_binary(File& file, const Socket& s, Meter& meter, i64 patience_ms)
{
    for (;;) {
        Packet piece = buf_alloc_wait(PIECE_SIZE);
        const size_t length = file.read(piece.front());
        if (length == 0)
            return true;
        // The packet was allocated at full size; without the trim a short last piece would carry
        // bytes that are not the file's.
        buf_trim(piece, length);
        if (patiently(patience_ms, [&] { return sock_send_buf(s, std::move(piece)); }) < 0)
            return false;
        meter.count(length);
    }
}

bool send_lines(File& file, const Socket& s, Meter& meter, i64 patience_ms)
{
    // With no flush character a newline does not push out a packet of its own. The old setting is
    // kept and put back below, whether the transfer worked or not.
    const std::optional<char> flush_char = sock_flushchar_set(s, std::nullopt);
    std::optional<std::string> piece;
    while ((piece = file.read_text(PIECE_SIZE)) && patiently(patience_ms, [&] { return sock_put_string(s, *piece); }))
        meter.count(piece->size());
    // An empty `piece` means that the loop stopped at the end of the file. One that still holds
    // text was refused by the socket, so flushing is skipped and the result is false.
    const bool sent = !piece && patiently(patience_ms, [&] { return sock_flush_out(s); });
    sock_flushchar_set(s, flush_char);
    return sent;
}

bool send_crlf_text(File& file, const Socket& s, Meter& meter, i64 patience_ms)
{
    std::array<u8, PIECE_SIZE> bytes{};
    for (;;) {
        const size_t length = file.read(bytes);
        if (length == 0)
            return true;
        std::string wire;
        // The worst case is a piece of nothing but newlines, which doubles. The meter still counts
        // the file's bytes: "a\n" goes out as three bytes and counts as two.
        wire.reserve(2 * length);
        for (const u8 byte : std::span(bytes).first(length)) {
            if (byte == '\n')
                wire += CR;
            wire += static_cast<char>(byte);
        }
        if (patiently(patience_ms, [&] { return sock_send_buf(s, buf_from_bytes(as_bytes(wire))); }) < 0)
            return false;
        meter.count(length);
    }
}

// Without a file, to the running process's output.
bool deliver(File* file, std::string_view bytes)
{
    if (file)
        return file->write(bytes);
    sock_out_string(bytes);  // what the screen misses is no failure of the transfer
    return true;
}

// A length of 0 is the peer's orderly end and gives true; a negative one is a failure. The length
// is kept apart from the packet because the packet may have been moved away by the time it is
// counted.
bool receive_binary(File* file, const Socket& s, Meter& meter, i64 patience_ms)
{
    for (;;) {
        Packet piece;
        const long length = patiently(patience_ms, [&] { return sock_recv_buf(s, piece); });
        if (length <= 0)
            return length == 0;
        if (!file)
            sock_send_buf(proc_current->output, std::move(piece));
        else if (!buf_write_file(*file, piece))
            return false;
        meter.count(static_cast<size_t>(length));
    }
}

// Patience applies to each character here, so a slow peer is tolerated as long as something keeps
// arriving.
bool receive_lines(File* file, const Socket& s, Meter& meter, i64 patience_ms)
{
    while (const std::optional<char> c = patiently(patience_ms, [&] { return sock_get_char(s); })) {
        if (!deliver(file, std::string_view(&*c, 1)))
            return false;
        meter.count(1);
    }
    // A connection that has reached its end is still there; one that failed is not.
    return sock_qlen(s, sock_direction::input) >= 0;
}

bool receive_crlf_text(File* file, const Socket& s, Meter& meter, i64 patience_ms)
{
    CrlfDecoder decoder;
    for (;;) {
        Packet piece;
        const long length = patiently(patience_ms, [&] { return sock_recv_buf(s, piece); });
        if (length < 0)
            return false;
        // At the end of the stream the decoder gives up a CR it was still holding, and that goes
        // through the same delivery and count before the loop returns. The count is of decoded
        // bytes, so CR LF counts as one.
        const std::string bytes = length == 0 ? decoder.finish() : decoder.take(buf_to_bytes(piece));
        if (!deliver(file, bytes))
            return false;
        meter.count(bytes.size());
        if (length == 0)
            return true;
    }
}

}  // namespace

std::optional<u64> sock_file_send(File& file, Socket s, transfer_form form, transfer_options options)
{
    Meter meter(options.progress, "sent");
    // Just the `lines` form leaves newlines to the socket. The CR LF form does its own conversion,
    // and in ascii mode they could be converted twice.
    sock_mode_set(s, form == transfer_form::lines ? sock_mode::ascii : sock_mode::binary);
    const i64 patience = options.patience_ms;
    const bool sent = form == transfer_form::binary  ? send_binary(file, s, meter, patience)
                      : form == transfer_form::lines ? send_lines(file, s, meter, patience)
                                                     : send_crlf_text(file, s, meter, patience);
    return meter.finish(sent && !file.failed());
}

std::optional<u64> sock_file_recv(File* file, Socket s, transfer_form form, transfer_options options)
{
    Meter meter(options.progress, "recv");
    sock_mode_set(s, form == transfer_form::lines ? sock_mode::ascii : sock_mode::binary);
    const i64 patience = options.patience_ms;
    const bool received = form == transfer_form::binary  ? receive_binary(file, s, meter, patience)
                          : form == transfer_form::lines ? receive_lines(file, s, meter, patience)
                                                         : receive_crlf_text(file, s, meter, patience);
    // The flush comes last and decides the result, so data that was accepted but cannot be written
    // out still makes the transfer fail.
    return meter.finish(received && (!file || file->flush()));
}

// The sample starts as zeros, so what a short file leaves unfilled cannot look binary, and an
// empty file gives false. Text in UTF-8 with an accented letter counts as binary, as its bytes
// there have the top bit set.
bool sock_file_binary(File& file)
{
    constexpr size_t sample_size = 512;
    constexpr u8 top_bit = 0x80;
    std::array<u8, sample_size> sample{};
    file.read(sample);
    file.seek(0);
    return std::any_of(sample.begin(), sample.end(), [](u8 byte) { return (byte & top_bit) != 0; });
}

}  // namespace zav
