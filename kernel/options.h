// The scanner of option letters, for the program's command line and for the commands that take options.
// It keeps no state between calls, so any number of processes can use it at once.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

struct option {
    char letter;  // '?' for one that is unknown or lacks its argument
    std::string argument;
    size_t word;  // the index of the word in which the argument stands, or else the letter
};

struct scanned_options {
    std::vector<option> options;
    std::span<const std::string> operands;  // the words after the options
    std::string complaints;                 // a line for each '?'
};

// words[0] is the command's name. In `letters`, a ':' follows each letter that takes an argument.
scanned_options getopt(std::span<const std::string> words, std::string_view letters);

}  // namespace zav
