// What the operator reads about one link: its variables and its timers.
// Both `ax25 status` and `socket` show it.
#pragma once

#include "ax25/link.h"

namespace zav {

std::string ax25_cb_print(const axcb& link);

}  // namespace zav
