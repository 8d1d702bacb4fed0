// Reads machine.cfg, which says what is plugged into the machine.
// Each kind of device brings a function that reads the rest of its line and plugs the device in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

// Thrown for a line that cannot be read or a device that cannot be opened.
struct machine_error {
    std::string reason;
};

// The words of one line after its keyword, taken from left to right. `what` names the word in a complaint.
class MachineLine {
public:
    MachineLine(std::vector<std::string> words, std::string root);

    bool at_end() const { return next_ == words_.size(); }
    std::string word(std::string_view what);
    u32 hex(std::string_view what, u32 most);
    u32 decimal(std::string_view what, u32 least, u32 most);
    std::string path(std::string_view what);  // made absolute

private:
    u32 number(std::string_view what, int base, u32 least, u32 most);

    std::vector<std::string> words_;
    std::string root_;
    size_t next_ = 0;
};

struct machine_keyword {
    std::string_view name;
    void (*plug)(MachineLine& line);
};

// Throws a machine_error that gives the host's reason for the call that has just failed.
[[noreturn]] void machine_host_error(const std::string& subject);

// Plugs in what `root`/machine.cfg lists. On failure gives the one message for the operator: file, line and reason.
std::optional<std::string> machine_load(const std::string& root, std::span<const machine_keyword> keywords);

}  // namespace zav
