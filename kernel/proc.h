// Cooperative processes: each runs on a stack of its own until it waits, and only waiting switches.
// An event is any address. Killing a process unwinds its stack, so never catch (...) and never wait in a destructor.
#pragma once

#include <memory>
#include <string>

#include "kernel/heap.h"
#include "kernel/list.h"
#include "kernel/record.h"
#include "kernel/timer.h"
#include "platform/context.h"

namespace zav {

struct sock;

// What a wait returns when it was not ended by a signal.
enum : int {
    PROC_NO_SWITCH = 12,  // the wait was not allowed
    PROC_ALARM = 17,
    PROC_RESET = 18,  // the operator reset the session
};

// What a process runs. Unlike std::function it can own a Packet or a File.
class ProcBody {
public:
    ProcBody() = default;
    template <std::invocable Function>
    ProcBody(Function function) : held_(std::make_unique<Holder<Function>>(std::move(function)))
    {
    }

    void operator()() const { held_->run(); }

private:
    struct Held {
        virtual ~Held() = default;
        virtual void run() = 0;
    };
    template <class Function>
    struct Holder final : Held {
        explicit Holder(Function f) : function(std::move(f)) {}
        void run() override { function(); }
        Function function;
    };

    std::unique_ptr<Held> held_;
};

enum class proc_stage { created, started, finished, dying };

struct proc : Record {
    std::string name;
    size_t stack_words = 0;  // the nominal size, which is what the heap is charged
    Handle<sock> input;      // set with sock_stdio_set
    Handle<sock> output;
    // Set by the network and timer processes. They may yield, but sockets and the heap never make them wait.
    bool never_blocks = false;
    // Above 0 while it runs commands fetched from another host, which may not stop the station or start a program.
    int fetch_depth = 0;

    // The rest is the kernel's own.
    const void* event = nullptr;
    bool suspended = false;
    bool istate = true;
    int retval = 0;
    int kept_alert = 0;
    int pinned = 0;
    proc_stage stage = proc_stage::created;
    proc* killed_by = nullptr;
    timer alarm;
    ProcBody body;
    HeapBytes stack;
    Context context;
};

extern proc* proc_current;
// Counts the changes from one process to another.
extern u64 proc_switches;

// Makes the running context the first process.
proc& proc_init_main(std::string name);

// The new process inherits the caller's input and output and runs when its turn comes. Null when memory is short.
proc* proc_create(std::string name, size_t stack_words, ProcBody body);

// Releases what the process owns, unwinds its stack and wakes whoever waits on its record. Null is allowed.
// No other process runs meanwhile, so a destructor may call it. The caller itself is left to the killer.
void proc_kill(proc* victim);
[[noreturn]] void proc_kill_self();

// A companion process that ends with its owner.
using OwnedProc = Owned<proc, proc_kill>;

// 0 after a signal, else the value of the alert. A null event only lets the other ready processes run.
int proc_wait(const void* event);
// Lets the other ready processes run. An alert that arrives meanwhile is kept for the next proc_wait.
void proc_yield();
// Waits for a signal; alerts are kept likewise.
void proc_wait_unalerted(const void* event);

// Wakes up to `most` of the event's waiters (0: all), longest wait first, and says how many. Handlers may call it.
unsigned proc_signal(const void* event, unsigned most = 0);
void proc_alert(proc* p, int value);
void proc_suspend(proc* p);
void proc_resume(proc* p);
void proc_rename(proc& p, std::string name);

// Ends the running process's wait with PROC_ALARM after `ms`; 0 disarms.
void proc_alarm(i64 ms);
// True if the whole time passed, false if an alert came first.
bool proc_pause(i64 ms);

// A time limit on the waits of a scope.
class Alarm {
public:
    explicit Alarm(i64 ms) : armed_(ms > 0) { proc_alarm(ms); }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    ~Alarm() { proc_alarm(0); }

    // True once the time has run out, which only one wait is told: every wait in the scope after that has no limit.
    bool rang() const { return armed_ && !timer_running(self_->alarm); }

private:
    proc* self_ = proc_current;
    bool armed_;
};

// A limit of one wait's own, such as the time a peer may stay silent, that leaves the scope's Alarm as it is: once
// `ms` pass, the wait under way ends with PROC_ALARM. 0: none. Meant for a scope that holds just that one wait.
class WaitLimit {
public:
    explicit WaitLimit(i64 ms);
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

    bool ran_out() const { return armed_ && !timer_running(timer_); }

private:
    timer timer_;
    bool armed_;
};

// Keeps the running process on the processor for a scope: yields do nothing and waits fail with PROC_NO_SWITCH.
// This is how a destructor can call code that might otherwise wait.
class NoSwitch {
public:
    NoSwitch() { ++self_->pinned; }
    NoSwitch(const NoSwitch&) = delete;
    NoSwitch& operator=(const NoSwitch&) = delete;
    ~NoSwitch() { --self_->pinned; }

private:
    proc* self_ = proc_current;
};

// False where a call that would wait for a peer, the console or memory has to do something else.
inline bool proc_may_block()
{
    return proc_current && !proc_current->never_blocks && proc_current->pinned == 0;
}

// Run by the creator on each new process, and on each process as it ends. Filled by station/.
extern const std::span<void (*const)(proc&)> proc_start_hooks;
extern const std::span<void (*const)(proc&)> proc_end_hooks;

// The process that clears away those that have ended.
[[noreturn]] void killer();

// Suspended, waiting, ready, and the running process last.
Survivors<proc> proc_all();
// The deepest use of the real stack, in 16-bit words.
size_t proc_stack_used(const proc& p);

}  // namespace zav
