// One licence holder's record: how it is read from a line of either database layout, and how it is shown.
// Pure functions on text.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace zav {

// The fields that are shown, by their place in a '|'-separated line.
enum callbook_field : std::size_t {
    CALLBOOK_CALL = 0,
    CALLBOOK_LAST_NAME = 1,
    CALLBOOK_NAME_SUFFIX = 2,
    CALLBOOK_FIRST_NAME = 3,
    CALLBOOK_INITIAL = 4,
    CALLBOOK_EXPIRY = 7,  // YYDDD
    CALLBOOK_STREET = 8,
    CALLBOOK_CITY = 9,
    CALLBOOK_STATE = 10,
    CALLBOOK_ZIP = 11,
    CALLBOOK_CLASS = 15,
    CALLBOOK_PREVIOUS_CALL = 16,
    CALLBOOK_FIELDS = 19,
};

using callbook_record = std::array<std::string, CALLBOOK_FIELDS>;

// Columns that a short line lacks are blank.
callbook_record callbook_parse_fixed(std::string_view line);
// Nothing if the line has too few fields.
std::optional<callbook_record> callbook_parse_fcc(std::string_view line);

// The record as a client is shown it.
std::string callbook_print_record(const callbook_record& record);

}  // namespace zav
