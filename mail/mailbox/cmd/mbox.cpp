#include <algorithm>

#include "ax25/settings.h"
#include "console/session.h"
#include "kernel/text.h"
#include "mail/mailbox/cmd/commands.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr size_t LONGEST_PASSWORD = 30;
constexpr size_t LONGEST_ZIPCODE = 7;

int usage(const char* words)
{
    sock_out_printf("Usage: mbox %s\n", words);
    return 1;
}

// Shows or sets a text of one word, which may be quoted.
int text_setting(std::string& text, const char* form, Args args)
{
    if (args.size() > 2)
        return usage(form);
    if (args.size() == 2)
        text = args[1];
    else if (!text.empty())
        sock_out_string(text.ends_with('\n') ? text : text + '\n');
    return 0;
}

int cmd_mbox_attend(Args args)
{
    return parse_onoff(mbx_settings.attend, "Mailbox Attended flag", args);
}

int cmd_mbox_expert(Args args)
{
    return parse_onoff(mbx_settings.expert, "Expert user as default", args);
}

int cmd_mbox_fwdinfo(Args args)
{
    return text_setting(mbx_settings.fwdinfo, "fwdinfo <fwdinfo>", args);
}

int cmd_mbox_haddress(Args args)
{
    const int result = text_setting(mbx_settings.haddress, "haddress <address>", args);
    mbx_settings.haddress = txt_upper(mbx_settings.haddress);
    return result;
}

int cmd_mbox_jumpstart(Args args)
{
    return parse_onoff(ax25_settings.jumpstart, "Jump start on connect", args);
}

int cmd_mbox_maxmsg(Args args)
{
    return parse_num_unsigned(mbx_settings.maxmsg, "Maximum messages per area", args);
}

int cmd_mbox_motd(Args args)
{
    const int result = text_setting(mbx_settings.motd, "motd <message>", args);
    if (args.size() == 2 && !args[1].empty())
        mbx_settings.motd += '\n';
    return result;
}

int cmd_mbox_nrid(Args args)
{
    return parse_onoff(mbx_settings.nrid, "Netrom id", args);
}

int cmd_mbox_operator(Args args)
{
    std::string& host = mbx_settings.alternate_operator;
    if (args.size() > 1)
        host = args[1];
    else
        sock_out_string("Alternate operator address " + (host.empty() ? "not set" : "is " + host) + '\n');
    return 0;
}

int cmd_mbox_password(Args args)
{
    if (session_current != session_console)
        return 0;
    if (args.size() != 2)
        return usage("password \"<password>\"");
    if (args[1].size() > LONGEST_PASSWORD) {
        sock_out_string("Too long\n");
        return 1;
    }
    if (!args[1].empty())
        mbx_settings.password = args[1];
    return 0;
}

int cmd_mbox_qth(Args args)
{
    return text_setting(mbx_settings.qth, "qth <qth>", args);
}

int cmd_mbox_secure(Args args)
{
    return parse_onoff(mbx_settings.secure, "Mailbox gateway secure flag", args);
}

int cmd_mbox_smtptoo(Args args)
{
    return parse_onoff(mbx_settings.smtptoo, "SMTP headers incl", args);
}

int cmd_mbox_tiptimeout(Args args)
{
    return parse_num_unsigned(mbx_settings.tiptimeout, "Tip connection timeout", args);
}

int cmd_mbox_trace(Args args)
{
    return parse_onoff(mbx_settings.trace, "Mailbox trace flag", args);
}

int cmd_mbox_utc(Args args)
{
    i16& hours = mbx_settings.utc;
    if (args.size() > 1)
        hours = static_cast<i16>(txt_decimal(args[1]));
    else
        sock_out_string("Local Time is UTC" + (hours == 0 ? "" : txt_printf("%+d", hours)) + '\n');
    return 0;
}

int cmd_mbox_zipcode(Args args)
{
    if (args.size() == 2 && args[1].size() > LONGEST_ZIPCODE) {
        sock_out_printf("zip > %zu\n", LONGEST_ZIPCODE);
        return 1;
    }
    return text_setting(mbx_settings.zipcode, "zipcode <zip>", args);
}

// clang-format off
constexpr cmd_entry<> MBOX_COMMANDS[] = {
    {"attend", cmd_mbox_attend},
    {"expert", cmd_mbox_expert},
    {"fwdinfo", cmd_mbox_fwdinfo},
    {"haddress", cmd_mbox_haddress},
    {"jumpstart", cmd_mbox_jumpstart},
    {"kick", cmd_mbox_kick},
    {"maxmsg", cmd_mbox_maxmsg},
    {"motd", cmd_mbox_motd},
    {"nrid", cmd_mbox_nrid},
    {"operator", cmd_mbox_operator},
    {"password", cmd_mbox_password},
    {"qth", cmd_mbox_qth},
    {"secure", cmd_mbox_secure},
    {"smtptoo", cmd_mbox_smtptoo},
    {"status", cmd_mbox_status},
    {"timer", cmd_mbox_timer},
    {"tiptimeout", cmd_mbox_tiptimeout},
    {"trace", cmd_mbox_trace},
    {"utc", cmd_mbox_utc},
    {"zipcode", cmd_mbox_zipcode},
};
// clang-format on

}  // namespace

int cmd_mbox(Args args)
{
    return args.size() < 2 ? cmd_mbox_status(args) : parse_subcommand(MBOX_COMMANDS, args);
}

void mbox_mask_password(std::span<std::string> words)
{
    if (words.size() > 2 && std::string_view("password").starts_with(words[1]))
        std::ranges::fill(words.subspan(2), "*");
}

}  // namespace zav
