// The commands that concern the session itself: its area, its manners, help, and goodbye.

#include "console/settings.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/forward.h"
#include "mail/mailbox/input.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/transfer.h"

namespace zav {
namespace {

constexpr const char* MENU = "(?)help    (A)rea  (B)ye    (C)onnect (D)ownload (E)scape  (F)inger\n"
                             "(H)elp     (I)nfo  (J)heard (K)ill    (L)ist     (M)busers (N)odes\n"
                             "(O)perator (P)orts (R)ead   (S)end    (T)elnet   (U)pload  (V)erbose\n"
                             "(W)hat     (X)pert (Z)ap\n";

// False if there is no such file.
bool show_file(const std::string& path)
{
    File file = File::open(path, file_mode::read);
    if (file)
        sock_file_send(file, proc_current->output, transfer_form::lines);
    return static_cast<bool>(file);
}

void list_areas(const mbx& m)
{
    sock_out_printf("Current message area is: %s\n", m.area.shown_name().c_str());
    sock_out_printf("Available areas are:\n%-15s  Your private mail area\n", m.name.c_str());
    show_file(path_file_name(station_file::areas));
}

// What a system identifier lists after a '-': 'h' for hierarchical addresses, '$' for bulletin ids.
bool announces_hierarchy(std::string_view identifier)
{
    return identifier.find('$', identifier.find('h', identifier.find('-'))) != identifier.npos;
}

}  // namespace

int mbxcmd_area(Args args, mbx& m)
{
    if (args.size() < 2) {
        list_areas(m);
        return 0;
    }
    const std::string& name = args[1];
    const mail_area& area = m.area;
    const bool own = txt_equal_nocase(name, m.name);
    if (own || m.has(PERM_SYSOP)) {
        area_select(m, name);
        if (area.count() > 0)
            sock_out_string((own ? "You have " : area.shown_name() + ": ") + area.summary() + ".\n");
    } else if (area_is_public(name)) {
        area_select(m, name);
        sock_out_printf("%s: %zu message%s.\n", area.shown_name().c_str(), area.count(), area.count() == 1 ? "" : "s");
    } else {
        sock_out_printf("No such message area: %s\n", name.c_str());
    }
    return 0;
}

int mbxcmd_bye(Args /*args*/, mbx& m)
{
    sock_out_printf("Thank you %s, for calling the %s ZAV Tcp/Ip Mailbox.\n", m.name.c_str(), host_name.c_str());
    if (m.kind == mbx_kind::tip)
        sock_out_string("Please hang up now.\n");
    return MBX_HANG_UP;
}

int mbxcmd_help(Args args)
{
    if (args[0].starts_with('?')) {
        sock_out_string(MENU);
        return 0;
    }
    const cmd_entry<mbx&>* command = args.size() > 1 ? parse_find(mbx_commands, args[1]) : nullptr;
    const bool info = !command && args[0].starts_with('i');
    if (info)
        sock_out_printf("VORN ZAV ver. %s\n", VERSION_TEXT);
    const char* topic = command ? command->name : info ? "info" : "help";
    const std::string path = path_file_name(station_file::help_directory) + '/' + topic + ".hlp";
    if (!show_file(path))
        sock_out_printf("No help available. (%s not found)\n", path.c_str());
    return 0;
}

int mbxcmd_xpert(Args /*args*/, mbx& m)
{
    m.flags.expert = !m.flags.expert;
    return 0;
}

int mbxcmd_escape(Args args, mbx& m)
{
    if (args.size() < 2)
        sock_out_string(mbx_escape_text(m));
    else if (args[1].size() == 1)
        m.escape = args[1][0];
    else if (txt_is_digit(args[1][0]))
        m.escape = static_cast<char>(txt_decimal(args[1]));
    else
        return MBX_BAD_SYNTAX;
    return 0;
}

// The identifier's first letter has become the command's letter. From here on the caller is a BBS, which may keep
// the session only for as long as it answers.
int mbxcmd_sid(Args args, mbx& m)
{
    if (args.size() < 2 || !args[1].ends_with(']'))
        return MBX_BAD_SYNTAX;
    m.flags = {
        .bbs = true, .rli = m.letter == 'R' && args[1].starts_with("li"), .hierarchical = announces_hierarchy(args[1])};
    sock_quiet_limit_set(m.socket, FWD_QUIET_MS);
    return 0;
}

}  // namespace zav
