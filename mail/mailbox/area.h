// Mail areas. A session works on a copy of one mail file, and its marks reach the file when it leaves the area.
// A mark belongs to a message's identity, not to its place, so others may change the file in the meantime.
#pragma once

#include <vector>

#include "mail/spool/mailfile.h"

namespace zav {

struct mbx;

struct area_index {
    i64 offset = 0;  // of the "From " line in the copy
    i64 size = 0;
    mail_id id = 0;
    bool deleted = false;
    bool read = false;
    bool forwarded = false;  // to the BBS whose name the session bears
};

struct mail_area {
    std::string name;  // as the file has it: cut short, with '/' between its components
    File copy;         // without "Status: " lines; not open when there is nothing to show
    std::vector<area_index> index;
    size_t current = 0;
    bool changed = false;  // whoever sets a mark sets this too
    bool shown = false;    // an empty line has shown a message
    i64 scanned_size = 0;

    // Messages are numbered from 1.
    size_t count() const { return copy ? index.size() : 0; }
    size_t unread() const;
    area_index& message(size_t number) { return index[number - 1]; }

    std::string shown_name() const;  // with '.' between its components
    std::string summary() const;     // how many messages there are, and how many are new
};

// The first word of each line of the list of public areas.
std::vector<std::string> area_public_names();
// True if the name leads to the same file as one of those.
bool area_is_public(std::string_view name);
// True while the current area is the one that is named after the user.
bool area_is_own(const mbx& m);

// The next three complain on the running process's output, and may wait for the area's lock. A person is asked how
// long to wait; a BBS, and a session that is forwarding, never are.

// Leaves the current area and enters another.
void area_select(mbx& m, std::string_view name);
// Catches up with the file, if its size has changed.
void area_rescan(mbx& m);
// Writes the marks back and drops the copy. False if they were lost.
bool area_close(mbx& m);

// True if the user's own mail file has grown since he last looked.
bool area_new_mail(mbx& m);

// The pieces of one message, from its "From " line on. Nothing else may read the copy while the scanner is in use.
MailScanner area_read_message(mail_area& area, size_t number);

// The checks with which the commands on messages begin. False after the complaint.
bool area_has_messages(const mail_area& area);
bool area_has_number(const mail_area& area, i64 number);

}  // namespace zav
