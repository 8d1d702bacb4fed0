/*
 * Boots the station in a temporary folder with its clock stopped, and lets a test drive it through
 * a pipe for keys and a memory file for the screen. Time moves in on_idle, which jumps the clock
 * to the next event or to the target set by advance(), and wakes the test once that is reached.
 * settle() is an advance of zero; screen(), resources() and sessions() call it first so that
 * pending work is done.
 */
#include "tests/support/scenario.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "console/interpreter.h"
#include "kernel/path.h"
#include "kernel/text.h"
#include "net/transport/tcp/tcb.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "station/boot.h"

namespace zav::test {

namespace {

// The product is 7,200,000,000, too large for a 32-bit int, hence the i64.
constexpr i64 LONGEST_WAIT_US = i64{2} * 3600 * 1'000'000;

// The clock reading that advance() waits for, if any; its address is also what the test sleeps on
// and on_idle signals.
std::optional<i64> advancing_to;
i64 last_advance_us = 0;

void on_idle()
{
    const i64 now = pc_clock_us();
    if (advancing_to && now >= *advancing_to) {
        advancing_to.reset();
        last_advance_us = now;
        proc_signal(&advancing_to);
    } else if (advancing_to || now - last_advance_us < LONGEST_WAIT_US) {
        // Goes to whichever comes first: with an event in 30 ms and a target in 50 ms, the clock
        // stops at 30 for the event, and a later idle call goes on to 50. Without a target, the
        // next event alone decides.
        pc_clock_step_to(std::min(pc_next_event_us(), advancing_to.value_or(INT64_MAX)));
    } else {
        pc_complain("The test has been blocked for two hours of the station's time.");
        std::abort();
    }
}

}  // namespace

Frame hex(std::string_view digits)
{
    Frame bytes;
    bool half = false;
    for (const char c : digits) {
        const std::optional<unsigned> digit = txt_hex_digit(c);
        // Other characters leave `half` alone, so a pair may be split, and a last odd digit makes
        // a byte of its own: "4 5f" gives 45 0f.
        if (digit && std::exchange(half, !half))
            bytes.back() = static_cast<u8>(bytes.back() << 4 | *digit);
        else if (digit)
            bytes.push_back(static_cast<u8>(*digit));
    }
    return bytes;
}

Frame frame_of(const Packet& packet)
{
    Frame bytes(buf_packet_len(packet));
    buf_peek(packet, bytes);
    return bytes;
}

void Scenario::SetUp()
{
    // First, so that a fixture that goes on after a failure here still writes into a folder of its own, not into "/".
    root_ = (std::filesystem::temp_directory_path() / "zav-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    ASSERT_EQ(proc_current, nullptr) << "A station boots once in a process: use ctest, or filter for one test.";
    path_set_root(root_);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // A write to a pipe whose reader has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    pc_clock_stop();
    pc_on_idle(on_idle);
    pc_random_seed(1);
    write_file("machine.cfg", machine());
    ASSERT_EQ(station_plug_devices(), std::nullopt);

    std::array<int, 2> keys{};
    ASSERT_EQ(pipe2(keys.data(), O_CLOEXEC), 0);
    keys_ = keys[1];
    shown_ = memfd_create("screen", MFD_CLOEXEC);
    station_boot({.console = {.input = keys[0], .output = shown_}});
    write_file("autoexec.zav", "");
    console_run_startup(std::nullopt);
    buf_pool_refill();
    // Discards what booting has shown, so that the first run() returns its own output alone.
    screen();
}

void Scenario::TearDown()
{
    if (!root_.empty())
        std::filesystem::remove_all(root_);
}

void Scenario::settle()
{
    advance(0);
}

void Scenario::advance(i64 ms)
{
    advancing_to = pc_clock_us() + ms * 1000;
    // on_idle clears the target before it signals, so waking for another reason only leads to
    // another wait.
    while (advancing_to)
        proc_wait_unalerted(&advancing_to);
}

bool Scenario::eventually(const std::function<bool()>& condition, i64 most_ms)
{
    settle();
    for (i64 waited = 0; !condition(); waited += PC_TICK_MS) {
        if (waited >= most_ms)
            return false;
        advance(PC_TICK_MS);
    }
    return true;
}

std::string Scenario::run(std::string_view line)
{
    console_run_line(line, session_last);
    return screen();
}

void Scenario::type(std::string_view keys) const
{
    ASSERT_EQ(write(keys_, keys.data(), keys.size()), std::ssize(keys));
    settle();
}

std::string Scenario::screen()
{
    settle();
    sock_flush_console();
    settle();
    // The station was given this same descriptor, so the offset counts the bytes shown since the
    // last rewind. pread does not move it, and after the rewind new output overwrites the old.
    std::string text(lseek(shown_, 0, SEEK_CUR), '\0');
    EXPECT_EQ(pread(shown_, text.data(), text.size(), 0), std::ssize(text));
    lseek(shown_, 0, SEEK_SET);
    return text;
}

std::string Scenario::path(std::string_view name) const
{
    return root_ + (name.starts_with('/') ? "" : "/") + std::string(name);
}

void Scenario::write_file(std::string_view name, std::string_view contents) const
{
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << contents;
}

std::string Scenario::read_file(std::string_view name) const
{
    std::ifstream file(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

bool Scenario::exists(std::string_view name) const
{
    return std::filesystem::exists(path(name));
}

std::string Scenario::resources()
{
    settle();
    buf_pool_refill();
    const auto count = [](const auto& all) {
        int total = 0;
        for ([[maybe_unused]] const auto& one : all)
            ++total;
        return total;
    };
    return txt_printf("%u heap blocks, %d sockets, %d processes, %d TCP control blocks",
                      mem_stats.allocs - mem_stats.frees, count(sock_all()), count(proc_all()), count(tcp_list));
}

std::string Scenario::sessions()
{
    settle();
    std::vector<std::string> held;
    for (const Socket& s : sock_all())
        held.push_back(txt_printf("socket %d", sock_number(s.get())));
    for (const Handle<proc>& p : proc_all())
        held.push_back(p->name);
    // Sorted, so that the order of the lists cannot make two equal sets differ.
    std::ranges::sort(held);
    return txt_join(held, ", ");
}

}  // namespace zav::test
