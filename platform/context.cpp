#include "platform/context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/host.h"
#include "platform/memory.h"

#if ZAV_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// Pushes the callee-saved registers, stores the stack pointer in *save, and pops them from the stack `resume`.
// swapcontext would make a system call, and a fortified longjmp refuses to change stacks.
extern "C" void zav_switch_stack(void** save, void* resume);

#if defined(__x86_64__)

asm(R"(
    .pushsection .text
    .globl zav_switch_stack
    .hidden zav_switch_stack
    .type zav_switch_stack, @function
zav_switch_stack:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size zav_switch_stack, . - zav_switch_stack
    .popsection
)");

namespace {
struct first_frame {
    std::array<void*, 6> registers{};
    void (*resume_at)() = nullptr;
    void* no_caller = nullptr;  // ends a backtrace
};
}  // namespace

#elif defined(__aarch64__)

asm(R"(
    .pushsection .text
    .balign 4
    .globl zav_switch_stack
    .hidden zav_switch_stack
    .type zav_switch_stack, %function
zav_switch_stack:
    sub sp, sp, #160
    stp x19, x20, [sp, #0]
    stp x21, x22, [sp, #16]
    stp x23, x24, [sp, #32]
    stp x25, x26, [sp, #48]
    stp x27, x28, [sp, #64]
    stp d8, d9, [sp, #80]
    stp d10, d11, [sp, #96]
    stp d12, d13, [sp, #112]
    stp d14, d15, [sp, #128]
    stp x29, x30, [sp, #144]
    mov x9, sp
    str x9, [x0]
    mov sp, x1
    ldp x19, x20, [sp, #0]
    ldp x21, x22, [sp, #16]
    ldp x23, x24, [sp, #32]
    ldp x25, x26, [sp, #48]
    ldp x27, x28, [sp, #64]
    ldp d8, d9, [sp, #80]
    ldp d10, d11, [sp, #96]
    ldp d12, d13, [sp, #112]
    ldp d14, d15, [sp, #128]
    ldp x29, x9, [sp, #144]
    add sp, sp, #160
    mov x30, xzr
    ret x9
    .size zav_switch_stack, . - zav_switch_stack
    .popsection
)");

namespace {
struct first_frame {
    std::array<void*, 19> registers{};
    void (*resume_at)() = nullptr;
};
}  // namespace

#else
#error "The process switch is written for x86-64 and 64-bit ARM."
#endif

namespace zav {

namespace {

// Only the pages that a process touches become real memory.
constexpr size_t STACK_SIZE = size_t{ZAV_ASAN ? 1024 : 256} * 1024;
constexpr size_t GUARD_SIZE = size_t{64} * 1024;  // a whole page on every host

Context* leaving = nullptr;
Context* arriving = nullptr;

// The whole pages at the bottom of a stack that are not real memory. On some hosts, reading them would make them so.
size_t untouched_size(u8* bottom)
{
    const size_t page_size = sysconf(_SC_PAGESIZE);
    std::vector<u8> pages(STACK_SIZE / page_size);
    if (mincore(bottom, STACK_SIZE, pages.data()) != 0)
        return 0;
    const auto resident = [](u8 page) { return (page & 1) != 0; };
    return (std::ranges::find_if(pages, resident) - pages.begin()) * page_size;
}

}  // namespace

Context::~Context()
{
    if (!mapping_)
        return;
    pc_memory_unpoison(stack_bottom_, stack_size_);
    munmap(mapping_, GUARD_SIZE + STACK_SIZE);
}

bool Context::prepare(void (*entry)())
{
    void* mapping =
        mmap(nullptr, GUARD_SIZE + STACK_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    mapping_ = static_cast<u8*>(mapping);
    u8* bottom = mapping_ + GUARD_SIZE;
    stack_bottom_ = bottom;
    stack_size_ = STACK_SIZE;
    if (mprotect(bottom, STACK_SIZE, PROT_READ | PROT_WRITE) != 0)
        return false;

    entry_ = entry;
    stack_pointer_ = new (bottom + STACK_SIZE - sizeof(first_frame)) first_frame{.resume_at = start};
    return true;
}

void Context::start()
{
    arrive(nullptr);
    arriving->entry_();
}

// The sanitizer also tells where the stack that was left lies, which is how the host's own becomes known.
void Context::arrive([[maybe_unused]] void* fake_stack)
{
#if ZAV_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, &leaving->stack_bottom_, &leaving->stack_size_);
#endif
}

void Context::transfer(Context& next, [[maybe_unused]] void** fake_stack)
{
    leaving = this;
    arriving = &next;
#if ZAV_ASAN
    __sanitizer_start_switch_fiber(fake_stack, next.stack_bottom_, next.stack_size_);
#endif
    zav_switch_stack(&stack_pointer_, next.stack_pointer_);
}

void Context::switch_to(Context& next)
{
    void* fake_stack = nullptr;
    transfer(next, &fake_stack);
    arrive(fake_stack);
}

void Context::leave_for(Context& next)
{
    transfer(next, nullptr);
    std::abort();
}

size_t Context::stack_used() const
{
    if (!mapping_)
        return 0;
    u8* bottom = mapping_ + GUARD_SIZE;
    const size_t unused = untouched_size(bottom);
    return host_stack_used(bottom + unused, STACK_SIZE - unused);
}

}  // namespace zav
