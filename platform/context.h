// Execution contexts: a stack with a guard page, and the switch from one to another.
// A switch saves the callee-saved registers and nothing else, and makes no system call.
#pragma once

#include "platform/types.h"

namespace zav {

class Context {
public:
    // Stands for the host's own stack until `prepare` gives it another.
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    // The first switch to the context calls `entry`, which must not return. False if the host has no memory.
    bool prepare(void (*entry)());

    // Called on the running context; returns when some context switches back to it.
    void switch_to(Context& next);
    // The same, for a context that will never run again.
    [[noreturn]] void leave_for(Context& next);

    const void* stack_pointer() const { return stack_pointer_; }
    // The deepest the stack has ever been, in bytes; 0 for the host's own.
    size_t stack_used() const;

private:
    static void start();
    static void arrive(void* fake_stack);
    void transfer(Context& next, void** fake_stack);

    void* stack_pointer_ = nullptr;
    u8* mapping_ = nullptr;
    const void* stack_bottom_ = nullptr;
    size_t stack_size_ = 0;
    void (*entry_)() = nullptr;
};

}  // namespace zav
