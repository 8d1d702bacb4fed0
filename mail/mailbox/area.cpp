#include "mail/mailbox/area.h"

#include <algorithm>
#include <map>

#include "kernel/text.h"
#include "mail/mailbox/input.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav {
namespace {

constexpr unsigned TRIES_BEFORE_ASKING = 10;
constexpr unsigned TRIES_WITH_NOBODY_TO_ASK = 600;
constexpr i64 LOCK_PAUSE_MS = 18;

// The entries of an index, to be found again by identity. Each is given out once, since copies share one.
class Marks {
public:
    explicit Marks(const std::vector<area_index>& index)
    {
        for (const area_index& entry : index)
            entries_.emplace(entry.id, entry);
    }

    area_index take(mail_id id)
    {
        const auto found = entries_.lower_bound(id);
        return found != entries_.end() && found->first == id ? entries_.extract(found).mapped() : area_index();
    }

private:
    std::multimap<mail_id, area_index> entries_;
};

std::string file_name_of(std::string_view name)
{
    std::string path(name);
    std::ranges::replace(path, '.', '/');
    std::ranges::replace(path, '\\', '/');
    return mail_cut_name(path);
}

i64 area_file_size(std::string_view name)
{
    const std::optional<file_info> info = pc_file_info(mail_file_path(name));
    return info ? info->size : 0;
}

std::string no_access_text(const mail_area& area)
{
    return "Unable to access " + mail_file_path(area.name) + '\n';
}

// Forgets the copy and its marks.
void area_close_temp(mail_area& area)
{
    area = mail_area{.name = area.name};
}

bool can_be_asked(const mbx& m)
{
    return !m.flags.bbs && m.state != mbx_state::forward_setup && m.state != mbx_state::forwarding && proc_may_block();
}

// Empty if the session gave up.
MailLock area_lock(mbx& m)
{
    if (!can_be_asked(m))
        return mail_lock_patiently(m.area.name, TRIES_WITH_NOBODY_TO_ASK, LOCK_PAUSE_MS);
    for (;;) {
        if (MailLock lock = mail_lock_patiently(m.area.name, TRIES_BEFORE_ASKING, LOCK_PAUSE_MS))
            return lock;
        mbx_drop_input(m.socket);
        if (txt_lower(mbx_pause(m.socket, "Mail file is busy, Abort or Retry ? ").value_or('a')) == 'a')
            return {};
    }
}

area_index copy_message(MailScanner& scanner, File& copy, Marks& earlier)
{
    const i64 offset = copy.tell();
    bool read = false;
    while (const std::optional<mail_piece> piece = scanner.next()) {
        if (piece->header != MAIL_STATUS)
            mail_write_piece(copy, *piece);
        else if (piece->opens_header() && piece->value().starts_with('R'))
            read = true;
    }
    const mail_id id = scanner.finish_message();
    const area_index known = earlier.take(id);
    return {offset, copy.tell() - offset, id, known.deleted, known.read || read, known.forwarded};
}

// Makes a new copy and index, with the marks of the old. It gives the complaint, if there is one; the old index then
// stays, so that its marks can still be written back.
std::string area_scan(mail_area& area, File& file)
{
    area.copy.close();
    File copy = File::temporary();
    Marks earlier(area.index);
    std::vector<area_index> index;
    for (MailScanner scanner(file); copy && scanner.next_message(); proc_yield()) {
        if (index.size() >= mbx_settings.maxmsg)
            return txt_printf("Mail box full: > %d messages\n", mbx_settings.maxmsg);
        index.push_back(copy_message(scanner, copy, earlier));
    }
    if (!copy || !copy.flush())
        return "tmp file: " + pc_error_text() + '\n';
    if (file.failed())
        return no_access_text(area);
    area.copy = std::move(copy);
    area.index = std::move(index);
    return "";
}

void start_at_first_unread(mail_area& area)
{
    const auto unread = std::ranges::find(area.index, false, &area_index::read);
    area.current = unread == area.index.end() ? 1 : static_cast<size_t>(unread - area.index.begin()) + 1;
    area.shown = false;
}

// Gives the complaint, if there is one.
std::string area_open(mbx& m)
{
    mail_area& area = m.area;
    const i64 old_size = std::exchange(area.scanned_size, area_file_size(area.name));
    if (area_is_own(m))
        m.private_size = area.scanned_size;
    File file = File::open(mail_file_path(area.name), file_mode::read);
    if (!file)
        return no_access_text(area);

    const bool grown = area.count() > 0 && area.scanned_size > old_size;
    const mail_id current = grown ? area.message(area.current).id : 0;
    if (const std::string complaint = area_scan(area, file); !complaint.empty())
        return grown ? complaint + "Error updating mail file\n" : complaint;

    const auto found = std::ranges::find(area.index, current, &area_index::id);
    if (grown && found != area.index.end())
        area.current = static_cast<size_t>(found - area.index.begin()) + 1;
    else
        start_at_first_unread(area);
    return "";
}

// Whether a message has been read concerns only the owner of a private area.
mail_edit edit_for(const area_index& marks, const std::string& bbs, bool is_public, bool keep_all)
{
    mail_edit edit{.remove = marks.deleted && !keep_all, .drop_status = is_public || marks.read};
    if (marks.forwarded)
        edit.add_headers = mail_header_names[MAIL_FORWARDED_TO] + bbs + '\n';
    if (marks.read && !is_public)
        edit.add_headers += std::string(mail_header_names[MAIL_STATUS]) + "R\n";
    return edit;
}

// Until they are written, a message that was forwarded is offered again, and one that was killed stays.
void log_marks_lost(const mbx& m, const std::string& why)
{
    log_write(m.socket, "MBOX marks not written to %s: %s", mail_file_path(m.area.name).c_str(), why.c_str());
}

bool write_back(mbx& m)
{
    const mail_area& area = m.area;
    const bool is_public = area_is_public(area.name);
    const bool keep_all = is_public && !m.has(PERM_SYSOP);
    if (keep_all && std::ranges::none_of(area.index, &area_index::forwarded))
        return true;
    MailLock lock = area_lock(m);
    if (!lock) {
        log_marks_lost(m, mail_is_locked(station_file::mail_directory, area.name)
                              ? mail_lock_path(station_file::mail_directory, area.name) + " is in the way"
                              : pc_error_text());
        return false;
    }

    Marks marks(area.index);
    const mail_rewritten outcome =
        mail_file_rewrite(area.name, [&](mail_id id) { return edit_for(marks.take(id), m.name, is_public, keep_all); });
    const i64 size = area_file_size(area.name);
    if (outcome == mail_rewritten::done && size == 0)
        pc_remove_file(mail_file_path(area.name));
    if (area_is_own(m))
        m.private_size = size;
    mail_unlock(lock);

    if (outcome != mail_rewritten::done) {
        log_marks_lost(m, pc_error_text());
        sock_out_string(outcome == mail_rewritten::unreadable ? no_access_text(area) : "Error writing mail file\n");
    }
    return outcome == mail_rewritten::done;
}

}  // namespace

size_t mail_area::unread() const
{
    return copy ? static_cast<size_t>(std::ranges::count(index, false, &area_index::read)) : 0;
}

std::string mail_area::shown_name() const
{
    std::string dotted = name;
    std::ranges::replace(dotted, '/', '.');
    return dotted;
}

std::string mail_area::summary() const
{
    return txt_printf("%zu message%s -  %zu new", count(), count() == 1 ? " " : "s ", unread());
}

std::vector<std::string> area_public_names()
{
    std::vector<std::string> names;
    File list = File::open(path_file_name(station_file::areas), file_mode::read);
    while (const std::optional<std::string> line = list.read_line()) {
        if (!line->empty() && !txt_is_blank(line->front()))
            names.push_back(line->substr(0, line->find_first_of(" \t")));
    }
    return names;
}

bool area_is_public(std::string_view name)
{
    return std::ranges::any_of(area_public_names(), [&](const std::string& listed) {
        return txt_equal_nocase(file_name_of(listed), file_name_of(name));
    });
}

bool area_is_own(const mbx& m)
{
    return txt_equal_nocase(m.area.name, mail_cut_name(m.name));
}

void area_select(mbx& m, std::string_view name)
{
    std::string file_name = file_name_of(name);
    area_close(m);
    m.area.name = std::move(file_name);
    area_rescan(m);
}

void area_rescan(mbx& m)
{
    const i64 size = area_file_size(m.area.name);
    if (size == m.area.scanned_size)
        return;
    if (size == 0)
        return area_close_temp(m.area);
    // The station's own writers change a file in one step, so a session that must not ask can do without the lock.
    const bool asks = can_be_asked(m);
    MailLock lock = asks ? area_lock(m) : MailLock();
    if (asks && !lock)
        return area_close_temp(m.area);
    const std::string complaint = area_open(m);
    mail_unlock(lock);
    sock_out_string(complaint);
}

bool area_close(mbx& m)
{
    const bool kept = !m.area.changed || write_back(m);
    area_close_temp(m.area);
    return kept;
}

bool area_new_mail(mbx& m)
{
    const i64 size = area_file_size(m.name);
    return size > std::exchange(m.private_size, size);
}

MailScanner area_read_message(mail_area& area, size_t number)
{
    area.copy.seek(area.message(number).offset);
    MailScanner scanner(area.copy);
    scanner.next_message();
    return scanner;
}

bool area_has_messages(const mail_area& area)
{
    if (!area.copy)
        sock_out_string("No messages\n");
    return static_cast<bool>(area.copy);
}

bool area_has_number(const mail_area& area, i64 number)
{
    if (number >= 1 && number <= static_cast<i64>(area.count()))
        return true;
    sock_out_printf("Invalid Message number %d\n", static_cast<int>(number));
    return false;
}

}  // namespace zav
