#include "kernel/log.h"

#include <algorithm>

#include "kernel/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace zav {

namespace {

File log_file;
std::string log_name;

}  // namespace

void log_entry(std::string_view peer, std::string_view message)
{
    if (!log_file)
        return;
    // A few of the station's own messages end in a newline, and leave an empty line behind them.
    const std::string_view text = txt_strip_line_end(message);
    std::string line = pc_time_text() + (peer.empty() ? "" : " ") + std::string(peer) + " - " + std::string(text);
    std::ranges::replace_if(
        line, [](u8 c) { return (c < ' ' && c != '\t') || c == 0x7F; }, '?');
    log_file.write(line + (text.size() < message.size() ? "\n\n" : "\n"));
    log_file.flush();
}

void log_write(const char* format, ...)
{
    if (!log_file)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    log_entry("", txt_vprintf(format, arguments));
    va_end(arguments);
}

bool log_open(const std::string& name)
{
    log_file = File::open(name, file_mode::append);
    log_name = log_file ? name : "";
    return static_cast<bool>(log_file);
}

void log_close()
{
    log_file.close();
    log_name.clear();
}

const std::string& log_file_name()
{
    return log_name;
}

}  // namespace zav
