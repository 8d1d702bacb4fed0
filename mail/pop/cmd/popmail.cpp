#include <algorithm>
#include <array>

#include "apps/common/listener.h"
#include "console/lookup.h"
#include "kernel/text.h"
#include "mail/pop/client.h"
#include "mail/pop/cmd/commands.h"
#include "mail/pop/server.h"
#include "net/transport/dns/resolver.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

server pop3_server{
    .listener_name = "POP3 listener",
    .default_port = POP3_PORT,
    .client_name = "POP3 server",
    .client_stack = 2048,
    .serve = pop3srv_session,
};

// The words of "addserver host [seconds] [hh:mm-hh:mm] protocol mailbox user password" that follow the host.
struct server_words {
    i32 period = 0;
    std::optional<pop_window> window;
    Args account;  // from the protocol on
};

enum : size_t { WORD_PROTOCOL, WORD_MAILBOX, WORD_USER, WORD_PASSWORD };
constexpr std::array ACCOUNT_WORDS = {"protocol", "mailbox", "username", "password"};

pop_window parse_window(std::string_view text)
{
    std::vector<std::string> numbers = txt_split(text, ":-");
    numbers.resize(4);
    const auto time_at = [&](size_t hours) {
        return static_cast<i16>(i64{txt_decimal(numbers[hours])} * 100 + txt_decimal(numbers[hours + 1]));
    };
    return {time_at(0), time_at(2)};
}

server_words parse_server_words(Args words)
{
    const auto next_is_number = [&] { return !words.empty() && txt_is_digit(words.front()[0]); };
    server_words parsed;
    if (next_is_number() && words.front().find('-') == std::string::npos) {
        parsed.period = txt_decimal(words.front());
        words = words.subspan(1);
    }
    if (next_is_number()) {
        parsed.window = parse_window(words.front());
        words = words.subspan(1);
    }
    parsed.account = words;
    return parsed;
}

int cmd_popmail_addserver(Args args)
{
    const std::string host = dns_qualify_name(args[1]);
    if (!lookup_address(host))
        return 1;
    const auto [period, window, words] = parse_server_words(args.subspan(2));
    const popcli_protocol* protocol = words.empty() ? nullptr : popcli_find_protocol(words[WORD_PROTOCOL]);
    if (!words.empty() && !protocol) {
        sock_out_printf("unrecognized protocol '%s'\n", words[WORD_PROTOCOL].c_str());
        return -1;
    }
    if (words.size() < ACCOUNT_WORDS.size()) {
        sock_out_printf("popmail: Missing %s\n", ACCOUNT_WORDS[words.size()]);
        return -1;
    }
    popserv& added = popserv_list.push_front(mem_new_wait<popserv>());
    added.protocol = protocol;
    added.account = {host, words[WORD_MAILBOX], words[WORD_USER], words[WORD_PASSWORD]};
    added.window = window;
    timer_start(added.poll, i64{period} * 1000);
    return 0;
}

// A name that is given in full is not taken for the beginning of another: 10.0.0.1 is not 10.0.0.12.
popserv* lookup_server(const std::string& name)
{
    const std::string host = dns_qualify_name(name);
    popserv* found = popserv_list.find_if([&](popserv& one) { return txt_equal_nocase(one.account.host, host); });
    if (!found)
        found = popserv_list.find_if([&](popserv& one) { return txt_starts_nocase(one.account.host, host); });
    if (!found)
        sock_out_string("No such server enabled.\n");
    return found;
}

int cmd_popmail_dropserver(Args args)
{
    popserv* dropped = lookup_server(args[1]);
    if (!dropped)
        return -1;
    popserv_list.erase(*dropped);
    return 0;
}

int cmd_popmail_kick(Args args)
{
    popserv* kicked = lookup_server(args[1]);
    if (!kicked)
        return -1;
    if (popcli_start(*kicked))
        return 0;
    sock_out_string("insufficient memory\n");
    return 1;
}

std::string window_text(const pop_window& window)
{
    return txt_printf(" %02d:%02d-%02d:%02d", window.start / 100, window.start % 100, window.end / 100,
                      window.end % 100);
}

int cmd_popmail_list(Args)
{
    for (const Handle<popserv>& one : popserv_list.surviving()) {
        sock_out_printf(
            "%-32s (%u/%u%s) %s %s\n", one->account.host.c_str(), static_cast<unsigned>(timer_read(one->poll) / 1000),
            static_cast<unsigned>(timer_duration(one->poll) / 1000),
            one->window ? window_text(*one->window).c_str() : "", one->protocol->name, one->account.user.c_str());
    }
    return 0;
}

constexpr cmd_entry<> popmail_commands[] = {
    {"addserver", cmd_popmail_addserver, 0, 2,
     "popmail addserver <host> [<seconds>] [hh:mm-hh:mm] <protocol> <mailbox> <username> <password>"},
    {"dropserver", cmd_popmail_dropserver, 0, 2, "popmail dropserver <host>"},
    {"kick", cmd_popmail_kick, 0, 2, "popmail kick <host>"},
    {"list", cmd_popmail_list},
    {"quiet", +[](Args args) { return parse_onoff(popmail_quiet, "mail quiet", args); }},
    {"trace", +[](Args args) { return parse_num_unsigned(popmail_trace, "mail tracing", args); }},
};

}  // namespace

int cmd_popmail(Args args)
{
    return parse_subcommand(popmail_commands, args);
}

// A line that is short of a word is shown as an error, and its last word may well be the password.
void popmail_mask_password(std::span<std::string> words)
{
    constexpr size_t AFTER_HOST = 3;
    if (words.size() <= AFTER_HOST || !std::string_view("addserver").starts_with(words[1]))
        return;
    const size_t given = parse_server_words(words.subspan(AFTER_HOST)).account.size();
    if (given > WORD_MAILBOX)
        std::ranges::fill(words.last(given - std::min<size_t>(WORD_PASSWORD, given - 1)), "*");
}

int start_pop3(Args args)
{
    return server_start(pop3_server, args);
}

int stop_pop3(Args)
{
    return server_stop(pop3_server);
}

}  // namespace zav
