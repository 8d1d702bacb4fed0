// Odds and ends of the host that the platform's own files share.
// Above the platform, kernel/text.h offers the text functions.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/types.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZAV_ASAN 1
#elif defined(__has_feature)
#define ZAV_ASAN __has_feature(address_sanitizer)
#else
#define ZAV_ASAN 0
#endif

// For code that reads memory which AddressSanitizer holds poisoned.
#define ZAV_UNSANITIZED __attribute__((no_sanitize_address))

namespace zav {

std::string host_printf(const char* format, ...) ZAV_PRINTF(1);
std::string host_vprintf(const char* format, std::va_list arguments) __attribute__((format(printf, 1, 0)));
std::vector<std::string> host_split(std::string_view text, std::string_view separators);

// Where pc_clock_us counts from, on the host's monotonic clock.
i64 host_clock_origin_us();

// How much of a stack that began as zeros has been written to.
size_t host_stack_used(const void* bottom, size_t size);

}  // namespace zav
