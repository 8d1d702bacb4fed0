/*
 * Sends IP datagrams in pieces through the near link and checks that a raw listener receives them
 * whole. Pieces are byte ranges of one shared pattern, so the expected result is a prefix of that
 * pattern. The id ties pieces together, and tests that leave a datagram unfinished look at
 * ip_reasm_list, the counters or free memory as well.
 */
#include "net/inet/reassembly.h"

#include <random>

#include "net/inet/ip.h"
#include "tests/support/router.h"

namespace zav::test {
namespace {

// Covers the bytes from first up to, but not including, last. first must be a multiple of 8,
// because the header carries it divided by 8. more is false for a piece that claims to be the end.
struct piece {
    size_t first;
    size_t last;
    bool more = true;
};

class Reassembly : public Router {
protected:
    void SetUp() override
    {
        Router::SetUp();
        listener = &ip_raw_open(PROTOCOL, nullptr);
    }

    void inject(piece p, u16 id = 1)
    {
        const u16 fragment = static_cast<u16>((p.more ? 0x2000 : 0) | p.first / 8);
        near->inject(ip_datagram({.protocol = PROTOCOL, .id = id, .fragment = fragment},
                                 slice(data, p.first, p.last - p.first)));
    }

    // The data of the next datagram that was delivered.
    Frame delivered()
    {
        const Frame datagram = frame_of(buf_queue_take(listener->queue));
        if (datagram.empty())
            return {};
        // The rebuilt header has to give the full length and keep neither an offset nor the
        // more-fragments bit.
        EXPECT_EQ(get16(datagram, 2), datagram.size());
        EXPECT_EQ(get16(datagram, 6), 0);
        return slice(datagram, 20);
    }

    static constexpr u8 PROTOCOL = 253;
    // Longer than 65535 bytes, so that a piece reaching past the largest datagram can be cut from
    // it.
    const Frame data = pattern(67000);
    ip_raw_listener* listener = nullptr;
};

TEST_F(Reassembly, CompletesWithTheLastMissingPiece)
{
    // The first end heard stands: with 24 known, the later ends 12 and 32 change nothing. A piece
    // that runs past 65535 bytes must not set the end either, or the datagram of 16 bytes would
    // never complete. The largest payload is 65535 - 20 = 65515.
    const struct {
        const char* what;
        std::vector<piece> pieces;
        size_t total;
    } cases[] = {
        {"in order", {{0, 16}, {16, 32}, {32, 37, false}}, 37},
        {"in reverse", {{32, 37, false}, {16, 32}, {0, 16}}, 37},
        {"one inside another", {{0, 32}, {8, 16}, {32, 40, false}}, 40},
        {"over both neighbours", {{0, 16}, {32, 48, false}, {8, 40}}, 48},
        {"over several whole ones", {{16, 24}, {32, 40}, {48, 56, false}, {0, 48}}, 56},
        {"the last adds nothing", {{0, 32}, {16, 32, false}}, 32},
        {"the last is empty", {{0, 32}, {32, 32, false}}, 32},
        {"past the known end", {{16, 24, false}, {24, 40}, {8, 32}, {0, 16}}, 24},
        {"past an end known later", {{40, 48}, {8, 32}, {16, 20, false}, {0, 8}}, 20},
        {"a second, different end", {{16, 24, false}, {8, 12, false}, {24, 32, false}, {0, 16}}, 24},
        {"past 65535 bytes", {{0, 8}, {65528, 66000, false}, {65512, 65520}, {8, 16, false}}, 16},
        {"the largest", {{32000, 65515, false}, {0, 32000}}, 65515},
        {"a whole one of the same name", {{8, 16}, {0, 4, false}}, 4},
    };
    const std::string before = resources();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const piece& p : c.pieces) {
            EXPECT_TRUE(listener->queue.empty());
            inject(p);
        }
        EXPECT_TRUE(delivered() == slice(data, 0, c.total));
        // Pieces beyond the end, or held when a whole datagram of the same name arrives, must be
        // released too. The cases share id 1, so leftovers could also spill into the next case.
        EXPECT_EQ(resources(), before);
    }
    EXPECT_EQ(ip_mib[ipReasmOKs].value, std::size(cases));
}

TEST_F(Reassembly, SurvivesAnyOrderAndOverlap)
{
    std::mt19937 random(1);
    for (u16 id = 1; id <= 100; ++id) {
        while (listener->queue.empty()) {
            // Pieces start at 0 to 192 and are 8 to 48 bytes long, cut off at 197. One that
            // reaches 197 is the last; the others end on a multiple of 8, as fragments with more
            // to follow must. The fixed seed makes a failure repeatable.
            const size_t first = random() % 25 * 8;
            const size_t last = std::min<size_t>(first + 8 + random() % 6 * 8, 197);
            inject({first, last, last < 197}, id);
        }
        ASSERT_EQ(delivered(), slice(data, 0, 197)) << id;
    }
}

TEST_F(Reassembly, PiecesThatComeTwiceAreChargedOnce)
{
    constexpr size_t total = 60008;
    for (size_t first = 0; first < total; first += 1480) {
        const piece p = {first, std::min(first + 1480, total), first + 1480 < total};
        inject(p);
        // The copies bring the data to 120,016 bytes. Counted twice, it would exceed what a
        // datagram can hold, although the datagram itself has 60,008.
        inject(p);
    }
    EXPECT_TRUE(delivered() == slice(data, 0, total));
    EXPECT_EQ(ip_mib[ipReasmFails].value, 0u);
}

TEST_F(Reassembly, IsListedAndGivenUpAfterASilence)
{
    inject({0, 16}, 7);
    advance(20'000);
    // This piece restarts the wait of 30 seconds; otherwise about 10 would be left in the listing.
    // The datagram is still held 29 seconds later and gone after 31.
    inject({32, 40, false}, 7);
    EXPECT_THAT(run("ip status"),
                testing::ContainsRegex("ipFragCreates +0 +\nReassembly fragments:\n"
                                       "src 192.0.2.2 dest 192.0.2.1 id 7 pctl 253 time 30... len 40\n"
                                       " offset 0 last 16\n offset 32 last 40\n$"));
    advance(29'000);
    EXPECT_EQ(ip_reasm_list.size(), 1u);
    advance(2'000);
    EXPECT_TRUE(ip_reasm_list.empty());
    EXPECT_EQ(ip_mib[ipReasmFails].value, 1u);
    EXPECT_THAT(near->take(), IsEmpty());
}

TEST_F(Reassembly, AFloodNeitherTakesTheHeapNorKeepsOthersOut)
{
    const size_t before = mem_avail();
    // The 995 odd ids alone bring 1,393,000 bytes, far more than the 200 KB that may be used.
    for (u16 id = 10; id < 2000; ++id)
        inject({0, id % 2 ? 1400u : 8u}, id);
    // Gaps of 8 bytes keep these 3750 pieces from joining, so the cost of many tiny pieces in one
    // datagram is tested too.
    for (size_t first = 0; first < 60000; first += 16)
        inject({first, first + 8}, 2);
    EXPECT_LT(before - mem_avail(), 200u * 1024);

    // A newcomer must still find room after the flood, even if older unfinished datagrams have to
    // make way.
    inject({0, 4000});
    inject({4000, 8000, false});
    EXPECT_TRUE(delivered() == slice(data, 0, 8000));
    ip_memory_pressure(MEM_RED);
    EXPECT_TRUE(ip_reasm_list.empty());
}

}  // namespace
}  // namespace zav::test
