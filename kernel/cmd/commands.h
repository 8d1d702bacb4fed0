// The commands that show and tune the kernel and the machine, and those that work on files.
// They print on the caller's output.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_isat(Args args);
int cmd_ps(Args args);
int cmd_watch(Args args);

int cmd_memory(Args args);
int cmd_test(Args args);

int cmd_delete(Args args);
int cmd_rename(Args args);

int cmd_cd(Args args);
int cmd_dir(Args args);
int cmd_mkdir(Args args);
int cmd_rmdir(Args args);

}  // namespace zav
