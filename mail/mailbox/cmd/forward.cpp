#include "mail/mailbox/forward.h"

#include "kernel/text.h"
#include "mail/mailbox/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

int cmd_mbox_kick(Args)
{
    fwd_pass();
    return 0;
}

int cmd_mbox_timer(Args args)
{
    if (args.size() > 1)
        timer_start(fwd_timer, i64{txt_decimal(args[1])} * 1000);
    else
        sock_out_printf("Forwarding timer: %u/%u\n", static_cast<unsigned>(timer_read(fwd_timer) / 1000),
                        static_cast<unsigned>(timer_duration(fwd_timer) / 1000));
    return 0;
}

}  // namespace zav
