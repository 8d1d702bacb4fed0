/*
 * Shows how the heap is used and sets its limits. cmd_memory finds the row for args[1] in
 * MEMORY_COMMANDS and runs its handler. The setters pass a kernel variable by reference to a parse
 * function, which changes it in place; the other handlers print figures that the heap and the
 * buffer pool supply.
 */
#include "kernel/cmd/commands.h"
#include "kernel/heap.h"
#include "kernel/packet.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"

namespace zav {

namespace {

constexpr size_t COLUMNS = 4;

int cmd_memory_debug(Args args)
{
    return parse_onoff(mem_debug, "\"Mem stat\" to log after failures", args);
}

int cmd_memory_efficient(Args args)
{
    return parse_onoff(mem_efficient, "Efficient/slower mode", args);
}

int cmd_memory_freelist(Args /*args*/)
{
    const std::vector<mem_extent> blocks = mem_free_list();
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The last block ends its line wherever it stands: with 6 blocks, the fourth and the sixth
        // do.
        const bool ends_line = (i + 1) % COLUMNS == 0 || i + 1 == blocks.size();
        text += txt_printf("%5x %6zu%s", blocks[i].address, blocks[i].size, ends_line ? "\n" : " | ");
    }
    sock_out_string(text);
    return 0;
}

int cmd_memory_ibufsize(Args args)
{
    return parse_num_unsigned(ibufsize, "Interrupt buffer size", args);
}

int cmd_memory_minheap(Args args)
{
    return parse_num_unsigned(mem_minheap, "Minimum free heap when shelled out", args);
}

int cmd_memory_nibufs(Args args)
{
    const int result = parse_num_int(nibufs, "Interrupt pool buffers", args);
    // 0 means that the number was set. Merely showing it gives 1 and leaves the pool's minimum
    // alone.
    if (result == 0)
        buf_pool_reset_min();
    return result;
}

// malloc counts a request under its highest bit, so one for 100 bytes shows up at N>=64.
int cmd_memory_sizes(Args /*args*/)
{
    for (unsigned bit = 0; bit < mem_stats.sizes.size(); ++bit)
        sock_out_printf("N>=%5u:%7u%s", 1U << bit, mem_stats.sizes[bit], (bit + 1) % COLUMNS == 0 ? "\n" : "| ");
    return 0;
}

int cmd_memory_status(Args /*args*/)
{
    sock_out_string(txt_join(mem_status_lines(), "\n") + '\n' + buf_pool_status());
    return 0;
}

int cmd_memory_thresh(Args args)
{
    return parse_num_long(mem_threshold, "Free memory threshold (bytes)", args);
}

// parse_find takes the first match, so "s" means sizes, and status needs at least "st".
constexpr cmd_entry<> MEMORY_COMMANDS[] = {
    {"debug", cmd_memory_debug},       {"efficient", cmd_memory_efficient}, {"freelist", cmd_memory_freelist},
    {"ibufsize", cmd_memory_ibufsize}, {"minheap", cmd_memory_minheap},     {"nibufs", cmd_memory_nibufs},
    {"sizes", cmd_memory_sizes},       {"status", cmd_memory_status},       {"thresh", cmd_memory_thresh},
};

}  // namespace

int cmd_memory(Args args)
{
    return parse_subcommand(MEMORY_COMMANDS, args);
}

// Shows the report of a bad free.
int cmd_test(Args /*args*/)
{
    free(reinterpret_cast<void*>(0x1234'5678));
    return 0;
}

}  // namespace zav
