// Records as text, in the style of a master file (RFC 1035, section 5).
// This is the form of the cache file, of the cache listing and of the trace.
#pragma once

#include <optional>
#include <string>

#include "net/transport/dns/record.h"
#include "platform/files.h"

namespace zav {

// What the lines read so far mean for the next.
struct dns_file_context {
    std::string origin;
    std::string owner;
};

struct dns_file_entry {
    dns_rr record;        // without data for a $origin line, and for a line that was not understood
    std::string rawtext;  // the whole of a $origin line
};

// One line, or one group of lines in parentheses, without comments. Nothing at the end of the file.
std::optional<std::string> dns_file_record_read(File& file);
std::optional<dns_file_entry> dns_file_parse_rr(File& file, dns_file_context& context);

// True if the record's line reads back as that record and nothing else. A server's texts can hold any byte.
bool dns_file_can_hold(const dns_rr& record);
bool dns_file_write_rr(File& file, const dns_rr& record);

// The record's line, with '?' for each control character in its texts.
std::string dns_rr_text(const dns_rr& record);
std::string dns_printable(std::string_view text);
std::string dns_type_name(u16 type);

}  // namespace zav
