// A host program that runs in the foreground: it has the terminal from its start until this record goes.
// It inherits the environment and the three standard streams, and nothing else of the station's.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace zav {

class ChildProgram {
public:
    // words[0] names the program, which is looked for along the PATH. There is one terminal, so only one can run.
    explicit ChildProgram(std::span<const std::string> words);
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    // Hangs up on a program that is still running.
    ~ChildProgram();

    // Why it could not be started; empty if it was.
    const std::string& failure() const { return failure_; }

    // The exit status, or 128 more than the signal that ended it. Nothing while it runs.
    std::optional<int> status();
    // Stops the whole station until there is a status, or the host asks the station to end.
    std::optional<int> wait();

private:
    std::string failure_;
    std::optional<int> status_;
};

// For the ways out of the station: ends the child, if there is one, and takes its place on the terminal.
// Safe in a signal handler.
void pc_child_hang_up();

}  // namespace zav
