#include "apps/ftp/listing.h"

#include "kernel/directory.h"
#include "kernel/text.h"
#include "platform/clock.h"

namespace zav {
namespace {

constexpr i64 HALF_YEAR = 182 * 24 * 60 * 60;  // seconds, as Linux FTP servers count it
constexpr const char* OWNER = "ftp";

// As "drwxr-xr-x": the kind, then read, write and execute for owner, group and others.
std::string mode_text(const file_info& entry)
{
    constexpr int bits_per_class = 3;
    std::string text(1, entry.directory ? 'd' : '-');
    for (int shift = 2 * bits_per_class; shift >= 0; shift -= bits_per_class) {
        const u32 bits = entry.permissions >> shift;
        text += (bits & 04) != 0 ? 'r' : '-';
        text += (bits & 02) != 0 ? 'w' : '-';
        text += (bits & 01) != 0 ? 'x' : '-';
    }
    return text;
}

// "Dec 05 16:13" for the half year past, "Jun 30  2025" for anything older or yet to come.
std::string date_text(i64 when, i64 now)
{
    const civil_time local = pc_local_time(when);
    const char* month = pc_month_name(local.month);
    if (when <= now && now - when < HALF_YEAR)
        return txt_printf("%s %02d %02d:%02d", month, local.day, local.hour, local.minute);
    return txt_printf("%s %02d  %d", month, local.day, local.year);
}

}  // namespace

std::string ftpsrv_list_line(const file_info& entry, i64 now)
{
    return txt_printf("%s %4llu %-8s %-8s %8lld %s %s", mode_text(entry).c_str(),
                      static_cast<unsigned long long>(entry.links), OWNER, OWNER, static_cast<long long>(entry.size),
                      date_text(entry.modified, now).c_str(), entry.name.c_str());
}

File ftpsrv_list_to_temp(std::string_view path)
{
    File listing = File::temporary();
    if (!listing)
        return {};
    const i64 now = pc_calendar_now();
    for (const file_info& entry : path_dir_entries(path))
        listing.write(ftpsrv_list_line(entry, now) + '\n');
    if (!listing.flush() || !listing.seek(0))
        return {};
    return listing;
}

}  // namespace zav
