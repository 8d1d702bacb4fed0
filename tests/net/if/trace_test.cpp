// What the trace command selects, and where the trace goes.
#include "net/if/trace.h"

#include "console/session.h"
#include "platform/clock.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

class Trace : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        link.emplace(link_fields{.hwaddr = hex("9c 60 86 82 98 98 60")});
    }

    std::string traced(u16 direction, link_type type, const Frame& frame)
    {
        trace_dump(link->ifp, direction, type, buf_from_bytes(frame));
        return screen();
    }

    static std::string heading(const char* direction) { return "\n" + pc_time_text() + " - if0 " + direction + ":\n"; }

    std::optional<Link> link;
};

TEST_F(Trace, KeywordsChangeTheirOwnFlags)
{
    const std::pair<const char*, const char*> steps[] = {
        {"", "if0: tracing off\n"},
        {"o", "if0: output (headers only)\n"},
        {"input", "if0: input output (headers only)\n"},
        {"hex", "if0: input output (Hex/ASCII dump)\n"},
        {"-hex", "if0: input output (ASCII dump)\n"},
        {"-b", "if0: input output - no broadcasts (ASCII dump)\n"},
        {"-ascii", "if0: input output - no broadcasts (headers only)\n"},
        {"off", "if0: tracing off\n"},
        {"raw", "if0: (headers only) Raw output\n"},
        {"211", "if0: input output (Hex/ASCII dump)\n"},
        {"10 /no/such/place", "Can't write to /no/such/place\nif0: input (headers only)\n"},
    };
    for (const auto& [words, answer] : steps)
        EXPECT_EQ(run(std::string("trace if0 ") + words), answer) << words;

    link->ifp->kiss_port = 1;
    EXPECT_EQ(run("trace if0 11"), "No trace on this interface - use master.\n");
    EXPECT_EQ(run("trace"), "if0: trace on master interface only.\nloopback: tracing off\nencap: tracing off\n");
}

TEST_F(Trace, HexShowsTheWholeFrameAndAsciiWhatFollowsTheHeaders)
{
    const Frame frame = ether_frame(STATION_MAC, PEER_MAC, 0x1234, text("Hi\n\xC1"));
    const std::string decoded = "Ether: len 18 02:00:00:00:00:02->02:00:00:00:00:01 type 0x1234\n";
    run("trace if0 201");
    EXPECT_EQ(traced(TRACE_RECEIVED, link_type::ethernet, frame), "");
    EXPECT_EQ(traced(TRACE_SENT, link_type::ethernet, frame),
              heading("sent") + decoded +
                  "0000  02 00 00 00 00 01 02 00 00 00 00 02 12 34 48 69  .............4Hi\n"
                  "0010  0a c1                                            .A\n");
    run("trace if0 110");
    EXPECT_EQ(traced(TRACE_RECEIVED, link_type::ethernet, frame), heading("recv") + decoded + "0000  Hi..\n");
    EXPECT_EQ(traced(TRACE_RECEIVED, link_type::slfp, Frame(65, 'x')),
              heading("recv") + "0000  " + std::string(64, 'x') + "\n0040  x\n");
    EXPECT_EQ(traced(TRACE_RECEIVED, link_type::ip, {}), heading("recv") + "empty packet!!\n");
}

TEST_F(Trace, NoBroadcastsHidesWhatIsReceivedForOthers)
{
    const Frame to_us = hex("9c 60 86 82 98 98 e0  96 62 82 84 86 40 61  03 f0");
    const Frame to_other = hex("9c 60 86 82 98 98 e2  96 62 82 84 86 40 61  03 f0");
    const std::tuple<link_type, Frame, bool> cases[] = {
        {link_type::ethernet, ether_frame(STATION_MAC, PEER_MAC, 1, {}), true},
        {link_type::ethernet, ether_frame(BROADCAST_MAC, PEER_MAC, 1, {}), false},
        {link_type::ax25, to_us, true},
        {link_type::ax25, to_other, false},
        {link_type::kiss, hex("10") + to_us, true},
        {link_type::kiss, hex("10") + to_other, false},
        {link_type::kiss, hex("01") + to_us, false},
        {link_type::ip, hex("45"), true},
    };
    run("trace if0 1011");
    for (const auto& [type, frame, shown] : cases) {
        EXPECT_EQ(traced(TRACE_RECEIVED, type, frame) != "", shown) << testing::PrintToString(frame);
        EXPECT_NE(traced(TRACE_SENT, type, frame), "");
    }
}

TEST_F(Trace, AnotherSessionSilencesTheScreenButNotAFile)
{
    const auto receive_behind_a_session = [this] {
        const OwnedProc viewer(proc_create("viewer", 256, [] {
            const OwnedSession shown = session_create("other", session_type::more);
            proc_wait(&shown);
        }));
        screen();
        link->inject(hex("41"));
        return screen();
    };
    run("trace if0 10");
    EXPECT_EQ(receive_behind_a_session(), "");

    write_file("if0.trace", "earlier\n");
    EXPECT_THAT(run("trace if0 10 " + path("if0.trace")), EndsWith(" trace file: " + path("if0.trace") + "\n"));
    EXPECT_EQ(receive_behind_a_session(), "");
    EXPECT_EQ(read_file("if0.trace"), "earlier\n" + heading("recv") + "IP: bad header\n");

    run("trace if0 input");
    link->inject(hex("41"));
    EXPECT_EQ(screen(), heading("recv") + "IP: bad header\n");
}

}  // namespace
}  // namespace zav::test
