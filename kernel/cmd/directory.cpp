// The commands that list, change, make and remove directories.
#include "kernel/directory.h"

#include "console/pager.h"
#include "kernel/cmd/commands.h"
#include "net/transport/sock/io.h"

namespace zav {

// Without a directory it only shows the current one; after a change it shows the new one as the
// host names it.
int cmd_cd(Args args)
{
    if (args.size() > 1 && !pc_change_directory(args[1])) {
        sock_out_string("Can't change directory\n");
        return 1;
    }
    if (const std::optional<std::string> directory = pc_current_directory())
        sock_out_string(*directory + '\n');
    return 0;
}

int cmd_dir(Args args)
{
    const std::string path = args.size() > 1 ? args[1] : "*.*";
    if (File listing = path_dir_to_temp(path, listing_form::full))
        console_page(path, std::move(listing));
    return 0;
}

// Reads args[1] unchecked, so its row in a command table needs a min_argc of 2, the command's own
// word included.
int cmd_mkdir(Args args)
{
    if (!pc_make_directory(args[1]))
        sock_out_printf("Can't make %s: %s\n", args[1].c_str(), pc_error_text().c_str());
    return 0;
}

// Needs a min_argc of 2, like cmd_mkdir.
int cmd_rmdir(Args args)
{
    if (!pc_remove_directory(args[1]))
        sock_out_printf("Can't remove %s: %s\n", args[1].c_str(), pc_error_text().c_str());
    return 0;
}

}  // namespace zav
