// What the SMTP server and the SMTP client have in common (RFC 821).
// Both leave it to the socket's ascii mode to make CR LF of a newline.
#pragma once

#include "platform/types.h"

namespace zav {

constexpr u16 SMTP_PORT = 25;
constexpr size_t SMTP_LONGEST_LINE = 255;  // of a command or a reply

}  // namespace zav
