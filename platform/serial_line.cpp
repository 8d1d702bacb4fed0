#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/machine.h"

namespace zav {

namespace {

constexpr int OPEN_FLAGS = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
constexpr i64 SECOND_US = 1'000'000;

// A real port is given only this much to send ahead. The host would take seconds' worth, and send them whatever
// became of CTS or the speed meanwhile.
constexpr i64 SEND_AHEAD_US = 30'000;
constexpr i64 SENDING_LOOK_US = 10'000;

struct host_speed {
    u32 speed;
    speed_t code;
};

constexpr host_speed host_speeds[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

constexpr tcflag_t host_word_sizes[] = {CS5, CS6, CS7, CS8};

// Every byte passes as it is, and neither carrier nor CTS is the host's concern.
termios make_raw(int terminal, const std::string& name)
{
    termios mode{};
    if (tcgetattr(terminal, &mode) != 0)
        throw machine_error{name + ": not a serial port"};
    cfmakeraw(&mode);
    mode.c_iflag &= ~tcflag_t{IXOFF | IXANY | INPCK};
    mode.c_cflag &= ~tcflag_t{CRTSCTS | CSTOPB};
    mode.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(terminal, TCSANOW, &mode) != 0)
        machine_host_error(name);
    return mode;
}

std::optional<int> modem_bits(int port)
{
    int bits = 0;
    if (ioctl(port, TIOCMGET, &bits) != 0)
        return std::nullopt;
    return bits;
}

bool hung_up(int terminal)
{
    pollfd question{terminal, 0, 0};
    return poll(&question, 1, 0) > 0;
}

// What one caller has left unread is not for the next to see.
void drop_unread(const std::string& pty)
{
    if (const Descriptor other_end{open(pty.c_str(), OPEN_FLAGS)})
        tcflush(other_end.get(), TCIFLUSH);
}

// The far end's hang-up, when we close our end of the pty, throws away what it has not read. Unlike FIONREAD, a poll
// first lets the host finish passing on what was written.
bool unread_at(const std::string& pty)
{
    const Descriptor other_end{open(pty.c_str(), OPEN_FLAGS)};
    pollfd question{other_end.get(), POLLIN, 0};
    return other_end && poll(&question, 1, 0) > 0 && (question.revents & POLLIN);
}

std::string link_target(const std::string& link)
{
    std::array<char, PATH_MAX> target;
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), length) : std::string();
}

i64 character_us(const serial_format& format)
{
    const unsigned bits = 1 + format.data_bits + format.parity + (format.two_stop_bits ? 2 : 1);
    return SECOND_US * bits / format.speed;
}

}  // namespace

SerialLine::SerialLine(Kind kind, const std::string& path) : kind_(kind)
{
    if (kind == Kind::device)
        open_device(path);
    else
        make_pty(path);
    watch_.emplace(host_.get(), Watch::For::input_and_output);
    look();
}

void SerialLine::remove_link() const
{
    if (!link_.empty() && link_target(link_) == link_target_)
        unlink(link_.c_str());
}

void SerialLine::open_device(const std::string& path)
{
    host_ = Descriptor(open(path.c_str(), OPEN_FLAGS));
    if (!host_)
        machine_host_error(path);
    const termios mode = make_raw(host_.get(), path);
    for (const host_speed& known : host_speeds) {
        if (known.code == cfgetospeed(&mode))
            format_.speed = known.speed;
    }
    has_modem_lines_ = modem_bits(host_.get()).has_value();
}

void SerialLine::make_pty(const std::string& link)
{
    host_ = Descriptor(posix_openpt(OPEN_FLAGS));
    if (!host_ || unlockpt(host_.get()) != 0)
        machine_host_error("new pty");
    link_target_ = ptsname(host_.get());

    // Only a pty whose other end has been open once tells that it is closed.
    const Descriptor other_end(open(link_target_.c_str(), OPEN_FLAGS));
    if (!other_end)
        machine_host_error(link_target_);
    make_raw(other_end.get(), link_target_);

    if (!link_target(link).empty())
        unlink(link.c_str());
    if (symlink(link_target_.c_str(), link.c_str()) != 0)
        machine_host_error(link);
    link_ = link;
}

bool SerialLine::service()
{
    if (!host_)
        return false;
    const bool stirred = std::exchange(watch_->readable, false);
    host_has_input_ |= stirred;
    const std::optional<i64> look_at = due();
    if (stirred || (look_at && pc_clock_us() >= *look_at) || (!connected_ && !output_.empty()))
        look();
    if (!host_)
        return false;
    const bool wrote = write_host();
    return read_host() || wrote;
}

// The host announces neither a change of the modem lines nor that the other end of a pty has been opened.
std::optional<i64> SerialLine::due() const
{
    if (!host_ || (connected_ && !has_modem_lines_ && !unread_))
        return std::nullopt;
    return next_look_;
}

void SerialLine::look()
{
    // An idle line is looked at when the clock's tick has woken the machine anyway.
    const i64 now = pc_clock_us();
    next_look_ = sent_by_ > now ? now + SENDING_LOOK_US : (now / PC_TICK_US + 1) * PC_TICK_US;

    const bool was_connected = std::exchange(connected_, !hung_up(host_.get()));
    if (!connected_ && kind_ == Kind::device)
        return vanish();
    if (!connected_ && was_connected)
        drop_unread(link_target_);
    unread_ = unread_ && connected_ && unread_at(link_target_);
    if (!has_modem_lines_) {
        inputs_.carrier = connected_;
    } else if (const std::optional<int> bits = modem_bits(host_.get())) {
        const auto on = [&](int line) { return (*bits & line) != 0; };
        inputs_ = {.cts = on(TIOCM_CTS), .dsr = on(TIOCM_DSR), .ring = on(TIOCM_RNG), .carrier = on(TIOCM_CAR)};
    }
}

// CTS reads as on from now on, so that the driver's queue drains instead of filling memory.
void SerialLine::vanish()
{
    watch_.reset();
    host_ = Descriptor();
    has_modem_lines_ = false;
    inputs_ = {.carrier = false};
    output_.clear();
}

bool SerialLine::read_host()
{
    if (!host_has_input_ || !input_.empty())
        return false;
    const ssize_t count = read(host_.get(), input_buffer_.data(), input_buffer_.size());
    if (count <= 0) {
        host_has_input_ = count < 0 && errno == EINTR;
        return false;
    }
    input_ = Bytes(input_buffer_).first(count);
    return true;
}

bool SerialLine::write_host()
{
    if (output_.empty() || (connected_ && !watch_->writable))
        return false;
    const ssize_t count = connected_ ? write(host_.get(), output_.data(), output_.size()) : -1;
    if (count < 0 && connected_ && (errno == EAGAIN || errno == EINTR)) {
        watch_->writable = errno == EINTR;
        return false;
    }
    output_.erase(0, count < 0 ? output_.size() : count);
    unread_ |= count > 0 && kind_ == Kind::pty;
    return true;
}

u8 SerialLine::data_mask() const
{
    return static_cast<u8>((1U << format_.data_bits) - 1);
}

std::optional<u8> SerialLine::take()
{
    if (input_.empty())
        return std::nullopt;
    const u8 byte = input_.front();
    input_ = input_.subspan(1);
    return static_cast<u8>(byte & data_mask());
}

bool SerialLine::can_put() const
{
    return output_.size() < BUFFER_SIZE && (!has_modem_lines_ || sent_by_ <= pc_clock_us() + SEND_AHEAD_US);
}

void SerialLine::put(u8 byte)
{
    if (!host_)
        return;
    output_ += static_cast<char>(byte & data_mask());
    if (!has_modem_lines_)
        return;
    const i64 now = pc_clock_us();
    sent_by_ = std::max(sent_by_, now) + character_us(format_);
    next_look_ = std::min(next_look_, now + SENDING_LOOK_US);
}

bool SerialLine::sending() const
{
    return !output_.empty() || unread_ || (has_modem_lines_ && sent_by_ > pc_clock_us());
}

void SerialLine::set_format(const serial_format& format)
{
    format_ = format;
    termios mode{};
    if (kind_ != Kind::device || !host_ || tcgetattr(host_.get(), &mode) != 0)
        return;
    for (const host_speed& known : host_speeds) {
        if (known.speed == format.speed)
            cfsetspeed(&mode, known.code);
    }
    mode.c_cflag &= ~tcflag_t{CSIZE | PARENB | PARODD | CSTOPB};
    mode.c_cflag |= host_word_sizes[format.data_bits - SERIAL_LEAST_DATA_BITS];
    if (format.parity)
        mode.c_cflag |= format.even ? PARENB : PARENB | PARODD;
    if (format.two_stop_bits)
        mode.c_cflag |= CSTOPB;
    tcsetattr(host_.get(), TCSANOW, &mode);
}

serial_outputs SerialLine::outputs() const
{
    const int bits = modem_bits(host_.get()).value_or(0);
    return {.dtr = (bits & TIOCM_DTR) != 0, .rts = (bits & TIOCM_RTS) != 0};
}

void SerialLine::set_outputs(serial_outputs outputs)
{
    if (!has_modem_lines_)
        return;
    // The other bits are the host's own: a PC's port stops interrupting without OUT2.
    const int others = modem_bits(host_.get()).value_or(0) & ~(TIOCM_DTR | TIOCM_RTS);
    const int bits = others | (outputs.dtr ? TIOCM_DTR : 0) | (outputs.rts ? TIOCM_RTS : 0);
    ioctl(host_.get(), TIOCMSET, &bits);
}

}  // namespace zav
