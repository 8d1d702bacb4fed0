#include "platform/tun.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <tuple>

#include "platform/machine.h"

namespace zav {

namespace {

// A long frame seldom comes alone. A short one is more likely a question, and its answer should not wait.
constexpr size_t BULK_LENGTH = 256;
// Of all the devices together, since a router answers on another one.
bool receiving_bulk = false;
// Writing together takes two system calls itself.
constexpr size_t FEWEST_TOGETHER = 3;

Descriptor open_device(const std::string& name, int kind)
{
    constexpr const char* clone_device = "/dev/net/tun";
    ifreq request{};
    if (name.size() >= sizeof request.ifr_name)
        throw machine_error{name + ": too long for the name of a network device"};
    name.copy(request.ifr_name, name.size());
    request.ifr_flags = static_cast<short>(kind | IFF_NO_PI);
    Descriptor host(open(clone_device, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!host)
        machine_host_error(clone_device);
    if (ioctl(host.get(), TUNSETIFF, &request) != 0)
        machine_host_error(name);
    return host;
}

// Zero on a host that has no asynchronous I/O, or forbids it.
aio_context_t make_aio_context()
{
    aio_context_t context = 0;
    syscall(SYS_io_setup, TUN_MOST_KEPT, &context);
    return context;
}

// Says how many of the frames the host has dealt with. Despite its name, the host's asynchronous I/O writes to such
// a device at once and in order; it is used for being the one call that takes a list of writes.
size_t write_together(int fd, std::span<const std::vector<u8>> frames)
{
    static const aio_context_t context = make_aio_context();
    if (context == 0)
        return 0;
    std::array<iocb, TUN_MOST_KEPT> writes;
    std::array<iocb*, TUN_MOST_KEPT> list;
    for (size_t i = 0; i < frames.size(); ++i) {
        writes[i] = {.aio_lio_opcode = IOCB_CMD_PWRITE,
                     .aio_fildes = static_cast<u32>(fd),
                     .aio_buf = reinterpret_cast<std::uintptr_t>(frames[i].data()),
                     .aio_nbytes = frames[i].size()};
        list[i] = &writes[i];
    }
    const long taken = syscall(SYS_io_submit, context, frames.size(), list.data());
    if (taken <= 0)
        return 0;
    // The results are of no use, but the host takes no more writes once they have piled up.
    std::array<io_event, TUN_MOST_KEPT> results;
    syscall(SYS_io_getevents, context, taken, taken, results.data(), nullptr);
    return taken;
}

}  // namespace

Tun::Tun(const std::string& name, Carries what)
    : FramePort(open_device(name, what == Carries::ethernet ? IFF_TAP : IFF_TUN))
{
}

std::optional<size_t> Tun::receive(MutableBytes into)
{
    const std::optional<size_t> length = FramePort::receive(into);
    if (length)
        receiving_bulk = *length >= BULK_LENGTH;
    return length;
}

void Tun::send(std::span<const Bytes> pieces)
{
    std::vector<u8>& frame = kept_[kept_count_++];
    frame.clear();
    for (const Bytes piece : pieces)
        frame.insert(frame.end(), piece.begin(), piece.end());
    const bool more_may_follow = kept_count_ > 1 || receiving_bulk || frame.size() >= BULK_LENGTH;
    if (!more_may_follow || kept_count_ == kept_.size())
        flush();
}

void Tun::flush()
{
    const auto frames = std::span(kept_).first(std::exchange(kept_count_, 0));
    const size_t written = frames.size() >= FEWEST_TOGETHER ? write_together(host_.get(), frames) : 0;
    for (const std::vector<u8>& frame : frames.subspan(written))
        std::ignore = write(host_.get(), frame.data(), frame.size());
}

}  // namespace zav
