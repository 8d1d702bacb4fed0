#include "kernel/proc.h"

#include <array>
#include <deque>

#include "platform/interrupts.h"
#include "platform/system.h"

namespace zav {

proc* proc_current = nullptr;
u64 proc_switches = 0;

namespace {

// Thrown through the stack of a process that is being killed.
struct unwinding {};

// A process belongs to the queue that its state selects, or is the one running.
HeapPtr<proc> running;
List<proc> proc_ready;
List<proc> proc_suspended;
std::array<List<proc>, 16> proc_waiting;

std::deque<Handle<proc>> proc_kill_queue;

List<proc>& bucket_of(const void* event)
{
    const auto address = reinterpret_cast<std::uintptr_t>(event);
    return proc_waiting[(address >> 3 ^ address >> 7 ^ address >> 11) % proc_waiting.size()];
}

List<proc>& queue_of(const proc& p)
{
    return p.suspended ? proc_suspended : p.event ? bucket_of(p.event) : proc_ready;
}

// Changes a process's state and moves it to the tail of the queue where it then belongs.
template <class Change>
void refile(proc& p, Change change)
{
    if (p.stage == proc_stage::dying)
        return;
    if (&p == running.get())
        return change();
    HeapPtr<proc> owned = queue_of(p).take(p);
    change();
    queue_of(p).push_back(std::move(owned));
}

void wake(proc& p, int result)
{
    refile(p, [&] {
        p.event = nullptr;
        p.retval = result;
    });
}

// Gives the processor to `next`, and returns when the caller has it again.
void hand_over(proc& self, proc& next)
{
    if (&next == &self)
        return;
    ++proc_switches;
    self.istate = pc_ints_enabled();
    pc_ints_restore(next.istate);
    proc_current = &next;
    self.context.switch_to(next.context);
}

int wait_for(const void* event)
{
    pc_watchdog_feed();
    proc& self = *proc_current;
    if (self.pinned)
        return event ? PROC_NO_SWITCH : 0;
    if (!event) {
        pc_switch_point();
        if (proc_ready.empty() && !self.suspended)
            return 0;
    }

    // Interrupts come only once the process is on its queue, so that it misses no signal of theirs.
    self.event = event;
    queue_of(self).push_back(std::move(running));
    if (event)
        pc_switch_point();
    while (proc_ready.empty())
        pc_give_up_slice();

    running = proc_ready.take(*proc_ready.front());
    hand_over(self, *running);
    if (self.stage == proc_stage::dying)
        throw unwinding();
    return std::exchange(self.retval, 0);
}

void leave_to_killer(proc& p)
{
    proc_kill_queue.emplace_back(&p);
    proc_signal(&proc_kill_queue);
}

void run_body(proc& self)
{
    try {
        const ProcBody body = std::move(self.body);
        body();
    } catch (const unwinding&) {
        // The stack has been unwound, which is all that was wanted.
    } catch (const out_of_memory&) {
        // The process cannot go on, but the station can.
    }
}

[[noreturn]] void proc_entry()
{
    proc& self = *proc_current;
    self.stage = proc_stage::started;
    run_body(self);

    if (proc* killing = self.killed_by) {
        proc_current = killing;
        pc_ints_restore(killing->istate);
        self.context.leave_for(killing->context);
    }
    self.stage = proc_stage::finished;
    leave_to_killer(self);
    for (;;)
        wait_for(&self.stage);
}

HeapPtr<proc> proc_new(std::string name)
{
    HeapPtr<proc> p = mem_new<proc>();
    if (!p)
        return nullptr;
    p->name = std::move(name);
    p->alarm.func = [self = p.get()] { proc_alert(self, PROC_ALARM); };
    return p;
}

}  // namespace

proc& proc_init_main(std::string name)
{
    running = proc_new(std::move(name));
    running->stage = proc_stage::started;
    proc_current = running.get();
    return *running;
}

proc* proc_create(std::string name, size_t stack_words, ProcBody body)
{
    HeapPtr<proc> p = proc_new(std::move(name));
    if (!p)
        return nullptr;
    p->stack_words = stack_words;
    p->stack = HeapBytes::make(stack_words * sizeof(u16));
    if (!p->stack || !p->context.prepare(proc_entry))
        return nullptr;
    p->body = std::move(body);
    for (const auto hook : proc_start_hooks)
        hook(*p);
    return &proc_ready.push_back(std::move(p));
}

void proc_kill(proc* victim)
{
    if (!victim || victim->stage == proc_stage::dying)
        return;
    if (victim == running.get())
        return leave_to_killer(*victim);

    const NoSwitch no_switch;
    const HeapPtr<proc> owned = queue_of(*victim).take(*victim);
    const bool has_stack_to_unwind = std::exchange(victim->stage, proc_stage::dying) == proc_stage::started;
    for (const auto hook : proc_end_hooks)
        hook(*victim);
    if (has_stack_to_unwind) {
        victim->killed_by = proc_current;
        victim->pinned = 1;
        hand_over(*proc_current, *victim);
    }
    proc_signal(victim);
}

void proc_kill_self()
{
    throw unwinding();
}

void killer()
{
    for (;;) {
        while (proc_kill_queue.empty())
            proc_wait(&proc_kill_queue);
        proc* victim = proc_kill_queue.front();
        proc_kill_queue.pop_front();
        if (victim != proc_current)
            proc_kill(victim);
    }
}

int proc_wait(const void* event)
{
    if (proc_current->kept_alert && !proc_current->pinned)
        return std::exchange(proc_current->kept_alert, 0);
    return wait_for(event);
}

void proc_wait_unalerted(const void* event)
{
    const int alert = wait_for(event);
    if (alert && !proc_current->pinned)
        proc_current->kept_alert = alert;
}

void proc_yield()
{
    proc_wait_unalerted(nullptr);
}

unsigned proc_signal(const void* event, unsigned most)
{
    if (!event)
        return 0;
    unsigned woken = 0;
    for (const List<proc>* queue : {&bucket_of(event), &proc_suspended}) {
        for (auto next = queue->begin(); next != queue->end();) {
            proc& p = *next++;
            if (p.event != event)
                continue;
            wake(p, 0);
            if (++woken == most)
                return woken;
        }
    }
    return woken;
}

void proc_alert(proc* p, int value)
{
    if (p)
        wake(*p, value);
}

void proc_suspend(proc* p)
{
    if (!p)
        return;
    refile(*p, [p] { p->suspended = true; });
    if (p == proc_current)
        proc_yield();
}

void proc_resume(proc* p)
{
    if (p)
        refile(*p, [p] { p->suspended = false; });
}

void proc_rename(proc& p, std::string name)
{
    p.name = std::move(name);
}

void proc_alarm(i64 ms)
{
    if (proc_current->kept_alert == PROC_ALARM)
        proc_current->kept_alert = 0;
    timer_start(proc_current->alarm, ms);
}

WaitLimit::WaitLimit(i64 ms) : timer_([self = proc_current] { proc_alert(self, PROC_ALARM); }), armed_(ms > 0)
{
    if (armed_)
        timer_start(timer_, ms);
}

bool proc_pause(i64 ms)
{
    if (ms <= 0)
        return true;
    if (!proc_may_block())
        return false;
    const Alarm alarm(ms);
    int alert = 0;
    while (alert == 0 && timer_running(proc_current->alarm))
        alert = proc_wait(proc_current);
    return alert == PROC_ALARM;
}

Survivors<proc> proc_all()
{
    Survivors<proc> all;
    const auto add = [&all](const List<proc>& queue) {
        for (proc& p : queue)
            all.add(p);
    };
    add(proc_suspended);
    for (const List<proc>& bucket : proc_waiting)
        add(bucket);
    add(proc_ready);
    all.add(*running);
    return all;
}

size_t proc_stack_used(const proc& p)
{
    return p.context.stack_used() / sizeof(u16);
}

}  // namespace zav
