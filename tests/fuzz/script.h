// A fuzzer's input is a script: on each line a verb, and after a '|' its bytes, in hexadecimal or as quoted text.
// So seeds are written by hand, and whatever the fuzzer finds can be read.
#pragma once

#include "tests/support/scenario.h"

namespace zav::test {

struct step {
    std::string verb;
    Frame bytes;
};

using Script = std::vector<step>;

// Any text is a script. Empty lines and those that begin with '#' are skipped.
Script script_parse(std::string_view text);
std::string script_text(const Script& script);

}  // namespace zav::test
