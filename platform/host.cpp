/*
 * Formats and splits text for the platform's own files, and measures how deep a stack has been
 * used.
 */
#include "platform/host.h"

#include <cstdio>

namespace zav {

std::string host_vprintf(const char* format, std::va_list arguments)
{
    // Up to 128 characters fit the first pass, terminator included; only longer text is formatted
    // again at its exact length.
    constexpr size_t usual_size = 128;
    std::va_list again;
    // The first pass uses up its argument list, so the second needs this copy.
    va_copy(again, arguments);
    std::string text(usual_size, '\0');
    const int length = std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    text.resize(length > 0 ? length : 0);
    if (text.size() > usual_size)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string host_printf(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = host_vprintf(format, arguments);
    va_end(arguments);
    return text;
}

std::vector<std::string> host_split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> words;
    for (size_t start = text.find_first_not_of(separators); start != std::string_view::npos;) {
        const size_t end = text.find_first_of(separators, start);
        words.emplace_back(text.substr(start, end - start));
        // After the last word `end` is npos, so this search finds nothing and the loop ends.
        start = text.find_first_not_of(separators, end);
    }
    return words;
}

ZAV_UNSANITIZED size_t host_stack_used(const void* bottom, size_t size)
{
    const auto* words = static_cast<const u64*>(bottom);
    size_t untouched = 0;
    // Counts zero words up from the low end, which a downward-growing stack reaches last.
    while (untouched < size / sizeof(u64) && words[untouched] == 0)
        ++untouched;
    return size - untouched * sizeof(u64);
}

}  // namespace zav
