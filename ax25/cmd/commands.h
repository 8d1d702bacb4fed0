// The operator's commands for AX.25.
// `ax25` is a table of subcommands, which have a file for each subject.
#pragma once

#include "console/parser.h"

namespace zav {

int cmd_ax25(Args args);
int cmd_autoroute(Args args);
int cmd_connect(Args args);
int axip_attach(Args args);

int cmd_ax25_bc(Args args);
int cmd_ax25_bcinterval(Args args);
int cmd_ax25_bckick(Args args);
int cmd_ax25_bctext(Args args);

int cmd_ax25_heard(Args args);
int cmd_ax25_dest(Args args);
int cmd_ax25_filter(Args args);
int cmd_ax25_flush(Args args);

int cmd_ax25_status(Args args);
int cmd_ax25_kick(Args args);
int cmd_ax25_reset(Args args);

int cmd_ax25_route(Args args);

}  // namespace zav
