// The queue run, which sorts the waiting jobs by destination and starts a client for each.
// A run is a process of its own, so asking for one never waits: the timer and network processes may do it.
#pragma once

#include "kernel/timer.h"

namespace zav {

inline u16 smtp_maxclients = 10;
// Starts a run when it expires, and is restarted by every run.
extern timer smtp_timer;

// Starts a run for the jobs that go to one address, or with 0 for all.
void smtp_daemon(u32 target = 0);
// A run for all but the jobs that go to this station itself.
void smtp_daemon_for_others();

}  // namespace zav
