// The command that attaches an interface to a resident packet driver.
// It is the "packet" row of the attach table.
#pragma once

#include "console/parser.h"

namespace zav {

int packet_attach(Args args);

}  // namespace zav
