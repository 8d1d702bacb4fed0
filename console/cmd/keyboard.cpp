#include "console/keyboard.h"

#include "console/cmd/commands.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {

namespace {

constexpr const char* FKEY_CHART = "key num    key  num    key  num    key  num   key   num\n"
                                   "f1   59    sf1   84    cf1   94    af1  104   pgup   73\n"
                                   "f2   60    sf2   85    cf2   95    af2  105   pgdn   81\n"
                                   "f3   61    sf3   86    cf3   96    af3  106   home   71\n"
                                   "f4   62    sf4   87    cf4   97    af4  107   end    79\n"
                                   "f5   63    sf5   88    cf5   98    af5  108   arup   72\n"
                                   "f6   64    sf6   89    cf6   99    af6  109   ardn   80\n"
                                   "f7   65    sf7   90    cf7  100    af7  110   ar l   75\n"
                                   "f8   66    sf8   91    cf8  101    af8  111   ar r   77\n"
                                   "f9   67    sf9   92    cf9  102    af9  112   ins    82\n"
                                   "f10  68    sf10  93    cf10 103    af10 113   del    83\n"
                                   "usage: fkey <key number> [<value> | \"string\"]\n";

std::string with_carets(std::string_view value)
{
    std::string shown;
    for (const u8 c : as_bytes(value)) {
        const bool plain = c >= ' ' && c < 0x80;
        shown += plain ? std::string{static_cast<char>(c)} : std::string{'^', static_cast<char>(c + '@')};
    }
    return shown;
}

std::string from_carets(std::string_view typed)
{
    std::string value;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] != '^' || i + 1 == typed.size())
            value += typed[i];
        else
            value += typed[++i] == '^' ? '^' : static_cast<char>(typed[i] & 0x1F);
    }
    return value;
}

}  // namespace

int cmd_fkey(Args args)
{
    if (args.size() < 2) {
        sock_out_string(FKEY_CHART);
        return 0;
    }
    const int number = txt_decimal(args[1]);
    if (number < 1 || number > UINT8_MAX) {
        sock_out_string("fkey number out of range.\n");
        return 1;
    }
    std::optional<std::string>* value = fkey_value(static_cast<u8>(number));
    if (!value) {
        sock_out_string("fkey number not found\n");
        return 1;
    }
    if (args.size() == 3)
        *value = from_carets(args[2]);
    else if (args.size() == 2 && *value)
        sock_out_printf("fkey = %s\n", with_carets(**value).c_str());
    else if (args.size() == 2)
        sock_out_printf("fkey %d has no assigned value.\n", number);
    return 0;
}

int cmd_escape(Args args)
{
    if (args.size() < 2)
        sock_out_printf("0x%x\n", static_cast<u8>(console_escape));
    else
        console_escape = args[1].empty() ? '\0' : args[1][0];
    return 0;
}

int cmd_lock(Args args)
{
    if (!session_is_operator())
        return 0;
    if (args.size() == 3 && args[1].starts_with('p')) {
        console_lock.password = args[2];
    } else if (args.size() > 1) {
        sock_out_string("Usage: lock password \"<unlock password>\"\nor    'lock' to lock the keyboard\n");
    } else if (console_lock.password.empty()) {
        sock_out_string("Password not set!\n");
    } else {
        console_lock.locked = true;
        session_console->echo = false;
        pc_console_clear();  // a plain stream would not heed the sequence
        sock_out_string("\033[H\033[J Keyboard now locked\n");
    }
    return 0;
}

void mask_lock_password(std::span<std::string> words)
{
    for (size_t i = 2; i < words.size(); ++i)
        words[i] = "*";
}

}  // namespace zav
