/*
 * Carries typed bytes and text between the machine and a terminal or plain streams. Bytes from the
 * host pass through a key decoder into a queue, which `pc_con_key` empties. Text goes into the
 * screen's cells, into a byte backlog, or into both; a flush paints touched cells into the backlog
 * and sends what the host will take. `pc_console_open` must come first, as it plugs in the
 * keyboard and saves the terminal's settings, and lend and reclaim form a pair around a child
 * program.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/painter.h"
#include "platform/system.h"

namespace zav {

namespace {

constexpr size_t CONGESTED_AT = size_t{32} * 1024;
constexpr size_t BACKLOG_MOST = size_t{1024} * 1024;
constexpr i64 SEQUENCE_PATIENCE_US = 50'000;
constexpr i64 CLOSING_PATIENCE_US = 5'000'000;

// The alternate screen without wrapping, and back.
constexpr std::string_view ENTER_CELLS = "\033[?1049h\033[?7l";
constexpr std::string_view LEAVE_CELLS = "\033[0m\033[?7h\033[?1049l";

// The console's descriptors are shared with other programs, which expect to find them blocking.
template <class Call>
ssize_t without_blocking(int fd, Call call)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const ssize_t result = call();
    // The second fcntl may change errno, and the callers tell "try again" from a real failure by
    // it.
    const int reason = errno;
    fcntl(fd, F_SETFL, flags);
    errno = reason;
    return result;
}

class Keyboard final : public Device {
public:
    Keyboard(int fd, void (*interrupt)()) : fd_(fd), watch_(std::in_place, fd), interrupt_(interrupt) {}

    bool service() override
    {
        wake_at.reset();
        // While decoded keys wait, nothing more is read, and further input stays with the host.
        if (!watch_ || !decoder_.keys.empty())
            return false;
        if (watch_->readable)
            read_host();
        // Reading comes first, so bytes that are already here can still complete a sequence whose
        // time has just run out. Each successful read starts the 50 ms anew.
        if (decoder_.undecided() && pc_clock_us() >= patience_ends_)
            decoder_.give_up();
        if (decoder_.undecided())
            wake_at = patience_ends_;
        // No key yet, but while the host may have more bytes the machine must not go to sleep. The
        // watch is tested again because `read_host` drops it at the end of input.
        if (decoder_.keys.empty())
            return watch_ && watch_->readable;
        interrupt_();
        return true;
    }

    std::optional<u8> take()
    {
        if (decoder_.keys.empty())
            return std::nullopt;
        const u8 key = decoder_.keys.front();
        decoder_.keys.pop_front();
        return key;
    }

    void listen(bool on)
    {
        // A new Watch starts out readable, so the first service after a reclaim tries a read
        // without waiting for the poll to report anything.
        watch_.reset();
        if (on)
            watch_.emplace(fd_);
    }

private:
    void read_host()
    {
        std::array<u8, 256> typed;
        const ssize_t count = without_blocking(fd_, [&] { return read(fd_, typed.data(), typed.size()); });
        if (count < 0 && errno == EAGAIN) {
            watch_->readable = false;
        } else if (count <= 0) {
            // At the end of input or on an error, no byte can complete a sequence any more, so it
            // is given up before the watching stops.
            decoder_.give_up();
            listen(false);
        } else {
            for (const u8 byte : std::span(typed).first(count))
                decoder_.feed(byte);
            patience_ends_ = pc_clock_us() + SEQUENCE_PATIENCE_US;
        }
    }

    int fd_;
    std::optional<Watch> watch_;  // none after the end of input, and while the terminal is lent
    void (*interrupt_)();
    KeyDecoder decoder_;
    i64 patience_ends_ = 0;  // for the rest of a key's sequence
};

console_options host;
// Belongs to the plugged devices, which live as long as the machine.
Keyboard* keyboard = nullptr;
bool interactive = false;
bool output_is_terminal = false;

termios cooked;
volatile std::sig_atomic_t terminal_taken = 0;
volatile std::sig_atomic_t resized = 0;

std::optional<Screen> screen;
std::optional<Painter> painter;  // none while the terminal is not ours
bool screen_touched = false;
// What a child program left on the terminal stays there, with a plain stream below it, until a key is pressed.
bool lingering = false;

std::string backlog;
bool stalled = false;
bool carriage_return_held = false;
bool after_escape = false;
bool in_sequence = false;

void send_backlog()
{
    const ssize_t sent =
        without_blocking(host.output, [] { return write(host.output, backlog.data(), backlog.size()); });
    if (sent >= 0)
        backlog.erase(0, sent);
    else if (errno != EAGAIN)
        backlog.clear();  // nobody will ever read it
    // While this is set, `write_stream` only collects and no new picture is painted; the next
    // flush tries to send again.
    stalled = !backlog.empty();
}

// Gives up on a reader that has stopped reading.
void drain_backlog()
{
    // Counts 55 ms for each round, however soon poll returns. After 91 rounds without progress
    // (5'000'000 / 55'000, rounded up) the rest is left; any byte taken starts the count again.
    for (i64 waited_us = 0; !backlog.empty() && waited_us < CLOSING_PATIENCE_US; waited_us += PC_TICK_US) {
        const size_t before = backlog.size();
        send_backlog();
        if (backlog.size() < before)
            waited_us = 0;
        pollfd output{.fd = host.output, .events = POLLOUT, .revents = 0};
        if (!backlog.empty())
            poll(&output, 1, PC_TICK_MS);
    }
}

bool locale_is_utf8()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        // The first variable that is not empty decides alone: LC_ALL=C gives false even when LANG
        // names a UTF-8 locale.
        if (const std::string locale = pc_environment(name).value_or(""); !locale.empty())
            return strcasestr(locale.c_str(), "utf-8") || strcasestr(locale.c_str(), "utf8");
    }
    return false;
}

void measure_terminal()
{
    winsize size{};
    ioctl(host.output, TIOCGWINSZ, &size);
    // If the ioctl fails the sizes stay 0, and each 0 is replaced by a default.
    painter.emplace(size.ws_col ? size.ws_col : SCREEN_COLUMNS, size.ws_row ? size.ws_row : SCREEN_ROWS - 1,
                    locale_is_utf8());
    screen_touched = true;
}

void take_terminal()
{
    termios raw = cooked;
    cfmakeraw(&raw);
    // cfmakeraw turns output processing off. It is needed again because `write_stream` sends a
    // bare LF, which must still return to the first column.
    raw.c_oflag |= OPOST | ONLCR;
    // Set before the settings change, so that a signal between the two still leads
    // `pc_console_abandon` to restore them.
    terminal_taken = 1;
    tcsetattr(host.input, TCSANOW, &raw);
}

void show_cells()
{
    if (std::exchange(lingering, false))
        backlog += "\r\033[K";  // the prompt, where the next program's output will begin
    backlog += ENTER_CELLS;
    measure_terminal();
}

void give_terminal_back()
{
    // The last picture must go out before the alternate screen is left. `lingering` is cleared
    // after that, since `pc_console_abandon` reads it to learn whether the cells are showing.
    // Without a painter, flushes paint nothing while the terminal is lent.
    pc_console_flush();
    drain_backlog();
    pc_console_abandon();
    painter.reset();
    lingering = false;
}

// Is given every byte in turn, so that an ANSI sequence is left out whole and leaves no litter.
bool harmless_on_a_terminal(char c)
{
    // Of ESC [ 3 1 m A only the A passes: ESC arms `after_escape`, the bracket opens the sequence,
    // the digits keep it open, and m, being past '?', closes it but is still left out.
    const bool opens = std::exchange(after_escape, c == '\033') && c == '[';
    const bool inside = std::exchange(in_sequence, opens || (in_sequence && c >= ' ' && c < '@'));
    if (c >= ' ' && c <= '~')
        return !opens && !inside;
    return std::string_view("\a\b\t\n").find(c) != std::string_view::npos;
}

// A stream has LF for CR LF.
void write_stream(std::string_view text)
{
    // Tested once for each text, so a long one can carry the backlog past the limit; the next is
    // then dropped whole.
    if (backlog.size() >= BACKLOG_MOST)
        return;
    for (const char c : text) {
        // A CR is held until the next character shows what it was. It vanishes before LF and is
        // put back before anything else. The flag outlives the call, so a CR LF split between two
        // writes still becomes one LF.
        if (std::exchange(carriage_return_held, c == '\r') && c != '\n' && c != '\r')
            backlog += '\r';
        if (output_is_terminal ? harmless_on_a_terminal(c) : c != '\r')
            backlog += c;
    }
    if (backlog.size() >= CONGESTED_AT && !stalled)
        send_backlog();
}

}  // namespace

void pc_console_open(const console_options& options, void (*interrupt)())
{
    host = options;
    output_is_terminal = isatty(host.output) != 0;
    // Both ends must be terminals. The settings saved here are the ones every later restore puts
    // back.
    interactive = output_is_terminal && tcgetattr(host.input, &cooked) == 0;
    keyboard = &static_cast<Keyboard&>(pc_device_plug(std::make_unique<Keyboard>(host.input, interrupt)));
    if (!interactive)
        return;
    if (!options.plain_stream) {
        screen.emplace();
        struct sigaction action {};
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        // The handler only leaves a note; the next flush does the measuring, outside the signal.
        action.sa_handler = [](int) { resized = 1; };
        sigaction(SIGWINCH, &action, nullptr);
        show_cells();
    }
    take_terminal();
}

void pc_console_close()
{
    give_terminal_back();
}

void pc_console_abandon()
{
    // Makes a second call harmless, such as a close after the terminal has already been given
    // back.
    if (!terminal_taken)
        return;
    terminal_taken = 0;
    // Goes straight to the host, because the backlog's string must not be touched from a signal
    // handler. While lingering, the alternate screen is not showing and need not be left.
    if (screen && !lingering)
        without_blocking(host.output, [] { return write(host.output, LEAVE_CELLS.data(), LEAVE_CELLS.size()); });
    tcsetattr(host.input, TCSANOW, &cooked);
}

void pc_console_lend()
{
    keyboard->listen(false);
    give_terminal_back();
}

void pc_console_reclaim()
{
    keyboard->listen(true);
    if (interactive)
        take_terminal();
    // The cells stay hidden until a key is taken or somebody asks for `pc_screen`.
    lingering = screen.has_value();
}

bool pc_console_interactive()
{
    return interactive;
}

int pc_console_rows()
{
    winsize size{};
    if (!output_is_terminal || ioctl(host.output, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return SCREEN_ROWS;
    return std::min<int>(size.ws_row, SCREEN_ROWS);
}

Screen* pc_screen()
{
    if (lingering)
        show_cells();
    // The caller can change cells through the pointer unnoticed, so asking for it already counts
    // as a change.
    screen_touched = true;
    return screen ? &*screen : nullptr;
}

void pc_console_write(std::string_view text)
{
    screen_touched = true;
    if (screen)
        screen->write(text);
    // While lingering, text goes both ways: the operator reads it in the stream, and the cells
    // have it when they come back.
    if (!screen || lingering)
        write_stream(text);
}

void pc_console_printf(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    pc_console_write(host_vprintf(format, arguments));
    va_end(arguments);
}

void pc_console_clear()
{
    if (Screen* cells = pc_screen())
        cells->clear();
    else if (interactive)
        backlog += "\033[H\033[J";
}

void pc_console_flush()
{
    if (painter && resized) {
        // Cleared before measuring, so a resize that arrives meanwhile is kept for the next flush.
        resized = 0;
        measure_terminal();
    }
    // A terminal that is behind skips the pictures in between.
    if (painter && !stalled && std::exchange(screen_touched, false)) {
        // A painter is only ever made when there is a screen, so the dereference holds.
        backlog += painter->paint(*screen);
        if (screen->take_bell())
            backlog += '\a';
    }
    if (!backlog.empty())
        send_backlog();
}

bool pc_console_behind()
{
    return stalled || (painter && screen_touched);
}

bool pc_console_congested()
{
    return !screen && backlog.size() >= CONGESTED_AT;
}

std::optional<u8> pc_con_key()
{
    const std::optional<u8> key = keyboard->take();
    if (key && lingering)
        show_cells();
    return key;
}

}  // namespace zav
