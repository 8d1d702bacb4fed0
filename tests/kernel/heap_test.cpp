/*
 * Fills, empties and misuses the kernel heap, compares packets with plain strings, and checks the
 * ones' complement sum against a slow one. The heap tests keep what they allocate in `hoard`, so
 * memory stays scarce until that is cleared. The packet tests compare `resources()` from before
 * and after, and their packets have been let go by the second look.
 */
#include "kernel/bytes.h"
#include "platform/host.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Heap : public Scenario {
protected:
    std::string machine() override { return "memory 128\n"; }

    // Takes large blocks first and then small ones, to come close to the target in few steps. With
    // 5000 it takes blocks of 1000 while at least 6008 bytes are available, then blocks of 8 while
    // at least 5016 are. A failed allocation ends its loop and leaves an empty entry in `hoard`.
    void leave_only(size_t bytes)
    {
        for (const size_t size : {1000, 8}) {
            while (mem_avail() >= bytes + size + 8 && hoard.emplace_back(HeapBytes::make(size))) {
            }
        }
    }

    std::vector<HeapBytes> hoard;
};

TEST_F(Heap, BlocksNeverOverlapAndMergeAgain)
{
    const size_t avail = mem_avail();
    std::vector<std::pair<HeapBytes, u8>> blocks(60);
    for (int round = 0; round < 20'000; ++round) {
        auto& [block, mark] = blocks[pc_random(60)];
        // A byte that differs from the mark was written through some other block, so this must be
        // checked before the slot is refilled.
        ASSERT_EQ(std::ranges::count(block.bytes(), mark), std::ssize(block.bytes()));
        block = HeapBytes::make(1 + pc_random(900));
        mark = static_cast<u8>(round);
        std::ranges::fill(block.bytes(), mark);
    }
    blocks.clear();
    EXPECT_EQ(mem_avail(), avail);
    EXPECT_LE(mem_free_list().size(), 3U);
    EXPECT_FALSE(malloc(0) || malloc(MEM_LARGEST + 1));
}

TEST_F(Heap, ABadFreeIsReportedAndChangesNothing)
{
    // The second `free` of this block is deliberate. It and the bad pointer that the `test`
    // command frees make up the two invalid frees counted below.
    void* block = malloc(100);
    free(block);
    const size_t avail = mem_avail();
    free(block);
    EXPECT_EQ(mem_avail(), avail);
    EXPECT_THAT(run("test"), HasSubstr("free: WARNING! invalid pointer (1234:5678)"));
    EXPECT_THAT(run("memory status"), HasSubstr("invalid frees 2,"));
}

TEST_F(Heap, TheSanitizerSeesUseAfterFreeAndOverflow)
{
    if (!ZAV_ASAN)
        GTEST_SKIP() << "needs the sanitizers";
    // `volatile` keeps the compiler from dropping the stray writes. A death test runs its
    // statement in a child process, so the block is still whole here when it is freed.
    auto* block = static_cast<volatile u8*>(malloc(24));
    EXPECT_DEATH(block[24] = 0, "use-after-poison");
    free(const_cast<u8*>(block));
    EXPECT_DEATH(block[0] = 0, "use-after-poison");
}

TEST_F(Heap, AProcessWaitsForMemoryButATimerDoesNot)
{
    HeapBytes awaited;
    // A new process does not run until its creator gives way, so the waiter first asks for its
    // 1000 bytes when the heap is already full.
    proc_create("waiter", 64, [&] { awaited = HeapBytes::make_wait(1000); });
    leave_only(0);
    EXPECT_EQ(proc_create("unaffordable", 512, [] {}), nullptr);
    bool served = false;
    timer urgent([&] { served = static_cast<bool>(buf_alloc_wait(1000)); });
    timer_start(urgent, 1);
    advance(200);
    EXPECT_TRUE(served);
    EXPECT_FALSE(awaited);
    hoard.clear();
    settle();
    EXPECT_TRUE(awaited);
}

TEST_F(Heap, PressureIsYellowThenRed)
{
    leave_only(5000);
    advance(1100);
    leave_only(3000);
    advance(2200);
    hoard.clear();
    EXPECT_THAT(run("memory status"), HasSubstr("garbage collections yellow 1, red 2\n"));
}

using Packets = Scenario;

// Random work on a packet, and the same on a string.
TEST_F(Packets, BehaveAsStringsOfBytesEvenWhenSharedOrLong)
{
    const std::string before = resources();
    {
        Packet packet = buf_from_bytes(as_bytes(std::string(70'000, 'a')));
        std::string model(70'000, 'a');
        Packet shared;
        std::string shared_model;
        for (int round = 0; round < 3000; ++round) {
            const std::string text(pc_random(200), static_cast<char>('a' + round % 26));
            // Up to nine past the end, so that trimming, skipping and sharing are also tried
            // beyond the packet's length.
            const size_t at = pc_random(static_cast<u32>(model.size() + 10));
            switch (pc_random(6)) {
            case 0:
                buf_prepend(packet, as_bytes(text));
                model.insert(0, text);
                break;
            case 1:
                buf_append_bytes(packet, as_bytes(text), 256);
                model += text;
                break;
            case 2:
                EXPECT_EQ(buf_skip(packet, text.size()), std::min(text.size(), model.size()));
                model.erase(0, text.size());
                break;
            case 3:
                buf_trim(packet, at + text.size());
                model = model.substr(0, at + text.size());
                break;
            case 4:
                // `shared` is compared in every later round too, so a change to `packet` that
                // showed through the shared bytes would be caught. The model needs `std::min`
                // because `substr` throws when it starts past the end.
                shared = buf_dup_ref(packet, at, 300);
                shared_model = model.substr(std::min(at, model.size()), 300);
                break;
            default:
                buf_compact(packet);
            }
            ASSERT_EQ(buf_packet_len(packet), model.size());
            ASSERT_EQ(buf_to_bytes(packet), model);
            ASSERT_EQ(buf_to_bytes(shared), shared_model);
        }
    }
    EXPECT_EQ(resources(), before);
}

TEST_F(Packets, HandlersLiveOffThePoolAndLeaveTheHeapAlone)
{
    const std::string before = resources();
    Packet from_heap = buf_alloc(10);
    {
        const InterruptsOff handler;
        EXPECT_FALSE(buf_alloc(2049));
        std::vector<Packet> taken;
        while (taken.emplace_back(buf_alloc(2048))) {
        }
        // Five buffers and the empty packet that ended the loop. That failure and the request for
        // 2049 bytes are the two in `Ibuffail`.
        EXPECT_EQ(taken.size(), 6U);
        from_heap = Packet();
    }
    EXPECT_THAT(run("memory status"), EndsWith("interrupts-off calls to malloc 0, free 0\n"
                                               "Intqlen 5, Ibufsize 2048, Iminfree 0, Ibuffail 2\n"));
    EXPECT_EQ(resources(), before);

    run("memory ibufsize 4096");
    advance(55);
    const InterruptsOff handler;
    EXPECT_TRUE(buf_alloc(4096));
}

TEST(Checksum, MatchesAWordByWordSumAtEveryLengthAndAlignment)
{
    EXPECT_EQ(pc_ones_sum(hex("0001 f203 f4f5 f6f7")), 0xDDF2);  // RFC 1071
    // The leading run of 0xFF makes sums with many carries, and the rest varies so that misplaced
    // bytes show.
    Frame data(200, 0xFF);
    for (size_t i = 100; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 37);
    for (size_t start = 0; start < 9; ++start) {
        u64 sum = 0;
        for (size_t length = 0; start + length < data.size(); ++length) {
            ASSERT_EQ(pc_ones_sum(Bytes(data).subspan(start, length)), pc_ones_fold(sum)) << start << ' ' << length;
            // Bytes at even offsets are the high halves of their words, so an odd last byte counts
            // as if a zero followed: 12 34 56 gives 0x1234 + 0x5600 = 0x6834.
            sum += data[start + length] << (length % 2 ? 0 : 8);
        }
    }
}

}  // namespace
}  // namespace zav::test
