// The operator's command for the resolver.
// It sets the name servers, the default suffix and the limits, and shows the cache.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_domain(Args args);

}  // namespace zav
