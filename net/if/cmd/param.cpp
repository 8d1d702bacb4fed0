#include "console/lookup.h"
#include "kernel/text.h"
#include "net/if/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

std::string label_of(if_param parameter)
{
    const char* name = if_param_name(parameter);
    return name ? name : std::to_string(static_cast<int>(parameter));
}

void show_param(if_param parameter, i32 value)
{
    sock_out_printf("%s: %d\n", label_of(parameter).c_str(), value);
}

void show_all_params(const Handle<iface>& ifp)
{
    for (int number = static_cast<int>(if_param::tx_delay); ifp && number <= static_cast<int>(if_param::parity);
         ++number) {
        const auto parameter = static_cast<if_param>(number);
        if (const std::optional<i32> value = ifp->ioctl(*ifp, parameter, std::nullopt).value)
            show_param(parameter, *value);
    }
}

}  // namespace

int cmd_param(Args args)
{
    iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (!ifp->ioctl) {
        sock_out_printf("Not supported\n");
        return 1;
    }
    if (args.size() == 2) {
        show_all_params(ifp);
        return 0;
    }
    const std::optional<if_param> parameter = if_param_by_name(args[2]);
    if (!parameter) {
        sock_out_printf("Unknown parameter %s\n", args[2].c_str());
        return 1;
    }
    const std::optional<i32> wanted = args.size() > 3 ? std::optional(txt_decimal(args[3])) : std::nullopt;
    const if_param_answer answer = ifp->ioctl(*ifp, *parameter, wanted);
    if (answer.refused)
        sock_out_printf("%s takes %d to %d\n", label_of(*parameter).c_str(), answer.refused->least,
                        answer.refused->most);
    else if (answer.value)
        show_param(*parameter, *answer.value);
    else
        sock_out_printf("Parameter %s not supported\n", args[2].c_str());
    return 0;
}

int cmd_mode(Args args)
{
    iface* ifp = lookup_interface(args[1]);
    if (!ifp)
        return 1;
    if (args.size() == 2) {
        sock_out_printf("%s: %s\n", ifp->name.c_str(), ifp->connected_mode ? "VC mode" : "Datagram mode");
        return 0;
    }
    const char letter = txt_lower(args[2][0]);
    if (letter != 'c' && letter != 'v' && letter != 'd') {
        sock_out_printf("Usage: %s [vc | datagram]\n", args[0].c_str());
        return 1;
    }
    ifp->connected_mode = letter != 'd';
    return 0;
}

}  // namespace zav
