// The fixture that boots the real station on a stopped clock, in a root directory of its own.
// The test is the console process. Whenever everything waits, the test too, the clock jumps to the next event.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/packet.h"
#include "kernel/proc.h"

namespace zav::test {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Frame = std::vector<u8>;

// Bytes from hexadecimal digits; anything else in the text is skipped.
Frame hex(std::string_view digits);
Frame frame_of(const Packet& packet);

// A station boots once in a process, and ctest gives every test a process. Alone: PROGRAM --gtest_filter=Suite.Test
class Scenario : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The contents of machine.cfg.
    virtual std::string machine() { return ""; }

public:
    // Runs the other processes until all of them wait. No time passes.
    static void settle();
    static void advance(i64 ms);
    // Advances until the condition holds, for `most_ms` at the most, and says whether it does.
    static bool eventually(const std::function<bool()>& condition, i64 most_ms = 60'000);

    // Runs a console command, settles, and gives what screen() gives.
    std::string run(std::string_view line);
    // Types on the keyboard, and settles. Keys go to the current session; nobody runs lines typed at the console.
    void type(std::string_view keys) const;
    // Settles, and gives what has been shown since the last call, with LF line ends.
    std::string screen();

    // Files under the root directory; writing makes the directories. A missing file reads as empty.
    std::string path(std::string_view name) const;
    void write_file(std::string_view name, std::string_view contents) const;
    std::string read_file(std::string_view name) const;
    bool exists(std::string_view name) const;

    // Heap blocks, sockets, processes and TCP control blocks in use, as text: equal before and after if nothing leaked.
    static std::string resources();
    // The sockets and processes alone, which a session gives back as it ends; its connection may linger a while.
    static std::string sessions();

private:
    std::string root_;
    int keys_ = -1;
    int shown_ = -1;
};

}  // namespace zav::test
