// The commands of the console itself: help, log and command files, sessions, keys, and the station's settings.
// The session commands act on `target` unless they are given a number.
#pragma once

#include "console/parser.h"
#include "console/session.h"

namespace zav {

int cmd_cls(Args args);
int cmd_exit(Args args);
int cmd_help(Args args);
int cmd_log(Args args);
int cmd_source(Args args);

int cmd_close(Args args, session* target);
int cmd_kick(Args args, session* target);
int cmd_record(Args args, session* target);
int cmd_reset(Args args, session* target);
int cmd_resume(Args args, session* target);
int cmd_session(Args args);
int cmd_upload(Args args, session* target);

int cmd_escape(Args args);
int cmd_fkey(Args args);
int cmd_lock(Args args);
void mask_lock_password(std::span<std::string> words);

int cmd_attended(Args args);
int cmd_hostname(Args args);
int cmd_motd(Args args);
int cmd_third_party(Args args);

int cmd_dump(Args args);
int cmd_more(Args args);
int cmd_status(Args args);
int cmd_tail(Args args);

int cmd_mail(Args args);
int cmd_multitask(Args args);
int cmd_shell(Args args);
int cmd_watchdog(Args args);

}  // namespace zav
