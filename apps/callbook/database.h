// The callsign database: one large sorted text file, searched in place by halving byte offsets.
// Each search has its own file and state, so any number can run at once.
#pragma once

#include <string>

namespace zav {

enum class callbook_layout {
    buckmaster,  // fixed columns, sorted by the callsign's digit and suffix and then by its prefix
    fcc,         // fields separated by '|', sorted by the line's first six characters
};

inline callbook_layout callbook_type = callbook_layout::buckmaster;
inline std::string callbook_database;  // the file's name; empty until it is set

// The answer for a client: the record, or why there is none. It yields at every probe.
std::string callbook_lookup(std::string_view call);

}  // namespace zav
