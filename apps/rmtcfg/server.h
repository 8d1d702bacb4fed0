// The remote-configuration server, with which one station keeps the command files of others.
// A client sends a name on one line and gets a comment line and then that file of the directory "rmtcfg".
#pragma once

#include "apps/common/listener.h"

namespace zav {

constexpr u16 RMTCFG_PORT = 1236;

extern server rmtcfg_server;

}  // namespace zav
