#include "net/transport/dns/cache_file.h"

#include <cstdlib>

#include "kernel/log.h"
#include "kernel/path.h"
#include "net/transport/dns/cache.h"
#include "net/transport/dns/master_file.h"
#include "net/transport/dns/settings.h"
#include "net/transport/sock/socket.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace zav {

namespace {

constexpr size_t UPDATE_STACK = 512;
constexpr const char* DRAFT_NAME = "domain.tmp";

std::optional<i64> update_time;
Handle<proc> updater;
bool exiting = false;

// A shutdown leaves each process only a few more turns.
void yield_unless_exiting()
{
    if (!exiting)
        proc_yield();
}

i64 age_of(const file_info& file)
{
    return std::abs(pc_calendar_now() - file.modified);
}

// The old file's records that are still wanted, `age` seconds older.
void carry_over(File& old_file, File& new_file, const dns_records& fresh, i64 age)
{
    dns_file_context context;
    while (std::optional<dns_file_entry> entry = dns_file_parse_rr(old_file, context)) {
        dns_rr& record = entry->record;
        if (!entry->rawtext.empty()) {
            new_file.write(entry->rawtext + '\n');
        } else if (record.has_data && !dns_rr_match_any(fresh, record)) {
            dns_rr_age(record, age);
            if (record.ttl != 0 || !dns_settings.clean)
                dns_file_write_rr(new_file, record);
        }
        yield_unless_exiting();
    }
}

void rewrite_file()
{
    log_write("update Domain.txt");
    const std::string name = path_file_name(station_file::domain_cache);
    const std::string draft = path_under_root(std::string("/") + DRAFT_NAME);
    FileReplacement replacement(name, file_access::everyone, DRAFT_NAME);
    if (!replacement)
        return pc_console_printf("dfile_update: can't create %s!\n", draft.c_str());
    const i64 new_time = replacement.file().modified();
    if (new_time < 0)
        return pc_console_write("dfile_update: can't get new_file status!\n");

    yield_unless_exiting();
    dns_mem_search();
    const dns_records fresh = dns_mem_collect_new();
    for (const dns_rr& record : fresh) {
        if (dns_file_can_hold(record))
            dns_file_write_rr(replacement.file(), record);
    }

    // Only a file that is not there may be replaced unread: it holds the operator's own records too.
    if (File old_file = File::open(name, file_mode::read); old_file || !pc_error_is_missing()) {
        const std::optional<file_info> old_info = pc_file_info(name);
        if (!old_file || !old_info)
            return pc_console_write("dfile_update: can't get old_file status!\n");
        carry_over(old_file, replacement.file(), fresh, std::abs(new_time - old_info->modified));
        if (old_file.failed())
            return pc_console_printf("dfile_update: can't read %s!\n", name.c_str());
    }
    if (!replacement.commit())
        pc_console_printf("dfile_update: can't write %s!\n", draft.c_str());
}

void dfile_update()
{
    log_write("update Domain.txt initiated");
    sock_stdio_set(*proc_current, nullptr, nullptr);
    while (update_time) {
        const i64 remaining = *std::exchange(update_time, std::nullopt) - pc_clock_secs();
        if (remaining > 0 && !exiting)
            proc_pause(remaining * 1000);
        if (!update_time)
            rewrite_file();
    }
    log_write("update Domain.txt finished");
    updater = nullptr;
}

}  // namespace

dns_records dfile_search(const dns_records& keys)
{
    const std::string name = path_file_name(station_file::domain_cache);
    File file = File::open(name, file_mode::read);
    if (!file)
        return {};
    const std::optional<file_info> info = pc_file_info(name);
    if (!info) {
        pc_console_write("dfile_search: can't get file status\n");
        return {};
    }
    const i64 age = age_of(*info);

    dns_records found;
    dns_file_context context;
    while (std::optional<dns_file_entry> entry = dns_file_parse_rr(file, context)) {
        if (dns_rr& record = entry->record; record.has_data && dns_rr_match_any(keys, record)) {
            dns_rr_age(record, age);
            found.push_back(std::move(record));
        } else if (keys.size() == 1 && !found.empty()) {
            break;  // the records of one owner stand together
        }
        yield_unless_exiting();
    }
    return found;
}

void dfile_schedule_update()
{
    update_time = pc_clock_secs() + dns_settings.wait;
    if (!updater)
        updater = proc_create("domain update", UPDATE_STACK, dfile_update);
}

void dfile_exit()
{
    exiting = true;
    proc_alert(updater, PROC_ALARM);
}

}  // namespace zav
