// The status broadcasts of a Unix host: its load, and who is logged in.
#include "kernel/bytes.h"
#include "kernel/text.h"
#include "net/if/decode/decoders.h"
#include "platform/clock.h"

namespace zav {

namespace {

constexpr u8 RWHO_VERSION = 1;
constexpr u8 RWHO_STATUS = 1;
// The fixed part is 12 bytes of version, type and times, 32 of host name, 12 of load and 4 of boot
// time. A user entry is 8 + 8 + 4 + 4 bytes, so the largest broadcast read here is 60 + 42 * 24 =
// 1068 bytes.
constexpr size_t RWHO_HDR_SIZE = 60;
constexpr size_t RWHO_USER_SIZE = 24;
constexpr size_t RWHO_MOST_USERS = 42;

constexpr u32 MINUTE = 60;
constexpr u32 HOUR = 60 * MINUTE;
constexpr u32 DAY = 24 * HOUR;

struct rwho_user {
    std::string terminal;
    std::string name;
    u32 login_time;
    u32 idle;
};

struct rwho_status {
    u8 version;
    u8 type;
    u32 send_time;
    u32 receive_time;
    std::string host;
    std::array<u32, 3> load;
    u32 boot_time;
    std::vector<rwho_user> users;
};

// Consumes the packet as it reads. Only a short header makes it fail; a header without any users
// gives an empty list.
std::optional<rwho_status> trace_rwho_parse(Packet& packet)
{
    const auto pulled = buf_pull_array<RWHO_HDR_SIZE>(packet);
    if (!pulled)
        return std::nullopt;
    // A view into `pulled`, which therefore has to live as long as the view is read.
    const Bytes header = *pulled;
    rwho_status status{
        .version = header[0],
        .type = header[1],
        .send_time = pc_get_be32(header, 4),
        .receive_time = pc_get_be32(header, 8),
        .host = trace_name_field(header.subspan(12, 32)),
        .load = {pc_get_be32(header, 44), pc_get_be32(header, 48), pc_get_be32(header, 52)},
        .boot_time = pc_get_be32(header, 56),
    };
    std::array<u8, RWHO_USER_SIZE> entry;
    // The limit is checked before the pull, so a 43rd entry is left in the packet. A last piece
    // shorter than 24 bytes ends the loop and is not recorded.
    while (status.users.size() < RWHO_MOST_USERS && buf_pull(packet, entry) == entry.size()) {
        status.users.push_back({
            .terminal = trace_name_field(Bytes(entry).first(8)),
            .name = trace_name_field(Bytes(entry).subspan(8, 8)),
            .login_time = pc_get_be32(entry, 16),
            .idle = pc_get_be32(entry, 20),
        });
    }
    return status;
}

// Goes in front of hours_text: 90000 seconds give "1:" here and "01:00" there. `if_none` stands in
// for the days below 86400 seconds, and two spaces keep the columns level with a one-digit day
// count.
std::string days_text(u32 seconds, const char* if_none)
{
    return seconds >= DAY ? std::to_string(seconds / DAY) + ':' : if_none;
}

std::string hours_text(u32 seconds)
{
    // Whole days are taken off first and odd seconds are dropped, so 3725 gives "01:02".
    return txt_printf("%02u:%02u", seconds % DAY / HOUR, seconds % HOUR / MINUTE);
}

}  // namespace

trace_decoder trace_rwho(decoding& frame)
{
    frame.print("RWHO: ");
    const std::optional<rwho_status> status = trace_rwho_parse(frame.rest);
    if (!status) {
        frame.print("bad data\n");
        return {};
    }
    // An unexpected version or type is pointed out, but the rest is still shown, read by the same
    // layout.
    if (status->version != RWHO_VERSION)
        frame.print("version %d  ", status->version);
    if (status->type != RWHO_STATUS)
        frame.print("type %d  ", status->type);
    frame.print("send %s  %srecv %s\n", pc_time_text(status->send_time).c_str(),
                days_text(status->receive_time, "").c_str(), hours_text(status->receive_time).c_str());
    frame.print("      host %s  loadvg %u %u %u  boot %s\n", status->host.c_str(), status->load[0], status->load[1],
                status->load[2], pc_time_text(status->boot_time).c_str());
    for (const rwho_user& user : status->users) {
        frame.print("      %-12s%-12s%s%s    %s\n", user.name.c_str(), user.terminal.c_str(),
                    days_text(user.idle, "  ").c_str(), hours_text(user.idle).c_str(),
                    pc_time_text(user.login_time).c_str());
    }
    return {};
}

}  // namespace zav
