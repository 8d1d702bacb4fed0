// The forwarding file, which names the neighbouring BBSes: when and how each is called, and which areas it gets.
// It is read whenever it is needed, so a change takes effect at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zav {

struct fwd_area {
    std::string name;
    std::string destination;  // empty: each message goes to its own recipient
};

struct fwd_entry {
    std::string name;
    bool open = false;  // the hour is in one of its windows
    std::string connect;
    std::vector<std::string> script;
    std::vector<fwd_area> areas;
};

std::vector<fwd_entry> fwd_read_entries();
// The first entry that bears the name, if it is open.
std::optional<fwd_entry> fwd_find_entry(std::string_view name);

// The runs of letters, digits and '_', none of which begins with '_'.
std::vector<std::string> fwd_words(std::string_view text);

}  // namespace zav
