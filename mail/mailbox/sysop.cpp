// Sysop mode: the console's commands, from afar.
// Anybody can listen on the radio, so the password is never sent: the caller is asked for a few of its characters.

#include "console/interpreter.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/input.h"
#include "mail/mailbox/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "platform/system.h"

namespace zav {
namespace {

constexpr size_t CHARACTERS_ASKED = 5;
constexpr int LEFT_WITH_EXIT = -2;

// Nothing once the caller has reset the connection, though he may have sent more before.
std::optional<std::string> read_line(const mbx& m)
{
    std::optional<std::string> line = mbx_read_line(m.socket, MBX_LINE_LENGTH, m.escape);
    return sock_connection_broken(m.socket) ? std::nullopt : line;
}

// The right answer may stand among wrong ones, so that a listener cannot tell which it was. An empty line ends them.
bool passes_challenge(const mbx& m, const std::string& password)
{
    std::string question;
    std::string answer;
    while (answer.size() < CHARACTERS_ASKED) {
        const u32 position = pc_random_secure(static_cast<u32>(password.size()));
        question += txt_printf("%u ", position);
        answer += password[position];
    }
    sock_out_string(question + '\n');

    bool answered = false;
    while (const std::optional<std::string> line = read_line(m)) {
        if (line->empty())
            return answered;
        answered |= line->starts_with(answer);
    }
    return false;
}

}  // namespace

// Anybody on the air can send any callsign, so without a password to ask for, only a password at login will do.
int mbxcmd_sysop(Args /*args*/, mbx& m)
{
    if (!mbx_permitted(m.has(PERM_SYSOP) && (m.gave_password || !mbx_settings.password.empty())))
        return 0;
    sock_out_string("\n\aType 'exit' to return\n\nBe VERY careful!!\n");
    if (!mbx_settings.password.empty() && !passes_challenge(m, mbx_settings.password))
        return 0;
    for (;;) {
        sock_out_string("Net> ");
        const std::optional<std::string> line = read_line(m);
        if (!line)
            return 0;
        log_write(m.socket, "MBOX sysop: %s", console_mask_secrets(*line).c_str());
        if (console_run_line(*line) == LEFT_WITH_EXIT)
            return 0;
    }
}

}  // namespace zav
