// What the station says about itself: its version, its name, and whether anybody is there.
// Servers and mail read these; console commands set them.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

constexpr const char* VERSION_TEXT = "911229 (ZANDUR v2.0m)";
constexpr const char* VERSION_NOTE = "This version produced by ZANDUR";

inline i64 start_time = 0;     // calendar time
inline std::string host_name;  // empty until it is set
inline std::string motd_text;  // empty, or ends in a newline
inline bool attended_flag = true;
inline bool third_party_flag = true;

// The number of child programs that have the terminal while the station runs on.
inline int pc_shell_depth = 0;

}  // namespace zav
