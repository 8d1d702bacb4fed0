#include "platform/files.h"

#include "kernel/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

int cmd_delete(Args args)
{
    for (const std::string& name : args.subspan(1)) {
        if (!pc_remove_file(name))
            sock_out_printf("Can't delete %s: %s\n", name.c_str(), pc_error_text().c_str());
    }
    return 0;
}

int cmd_rename(Args args)
{
    // The host would silently put the file in the place of another.
    if (pc_file_info(args[2]) && pc_host_path(args[2]) != pc_host_path(args[1]))
        sock_out_string("Can't rename: File exists\n");
    else if (!pc_rename_file(args[1], args[2]))
        sock_out_printf("Can't rename: %s\n", pc_error_text().c_str());
    return 0;
}

}  // namespace zav
