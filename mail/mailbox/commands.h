// The commands that a caller of the mailbox can give.
// They print on the running process's output, which is the caller's connection.
#pragma once

#include "console/parser.h"
#include "mail/mailbox/session.h"

namespace zav {

// Filled by station/.
extern const cmd_table<mbx&> mbx_commands;

int mbxcmd_area(Args args, mbx& m);
int mbxcmd_bye(Args args, mbx& m);
int mbxcmd_escape(Args args, mbx& m);
int mbxcmd_help(Args args);
int mbxcmd_linked(Args args, mbx& m);
int mbxcmd_sid(Args args, mbx& m);
int mbxcmd_xpert(Args args, mbx& m);

int mbxcmd_kill(Args args, mbx& m);
int mbxcmd_list(Args args, mbx& m);
int mbxcmd_next(Args args, mbx& m);
int mbxcmd_read(Args args, mbx& m);
// MBX_HANG_UP when a message from a BBS was cut off or could not be stored.
int mbxcmd_send(Args args, mbx& m);

int mbxcmd_connect(Args args, mbx& m);
int mbxcmd_finger(Args args, mbx& m);
int mbxcmd_operator(Args args, mbx& m);
int mbxcmd_telnet(Args args, mbx& m);

int mbxcmd_download(Args args, mbx& m);
int mbxcmd_upload(Args args, mbx& m);
int mbxcmd_what(Args args, mbx& m);
int mbxcmd_zap(Args args, mbx& m);

int mbxcmd_sysop(Args args, mbx& m);

int cmd_mbox_status(Args args);
int mbxcmd_ports(Args args);

}  // namespace zav
