// The files on disk that the program has open, as the host sees them.
// Devices, pipes and sockets are not among them.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace zav {

struct open_file {
    std::string name;  // the last component
    i64 size = 0;
    i64 position = 0;
    bool readable = false;
    bool writable = false;
    bool on_network = false;
};

std::vector<open_file> pc_open_files();

// The last component of the name under which the program was started.
std::string pc_program_name();

}  // namespace zav
