#include "tests/ax25/radio.h"

namespace zav::test {
namespace {

using Lapb = Radio;
using enum lapb_state;

TEST_F(Lapb, EachStateAnswersEachFrame)
{
    constexpr std::optional<lapb_state> GONE;
    const Frame NOTHING;
    const struct {
        lapb_state state;
        Frame in, out;
        std::optional<lapb_state> next;
    } cases[] = {
        {disconnected, COMMAND + hex("2F"), OUR_RESPONSE + hex("63"), connected},
        {disconnected, COMMAND + hex("7F"), OUR_RESPONSE + hex("1F"), GONE},  // SABME
        {disconnected, COMMAND + hex("43"), OUR_RESPONSE + hex("0F"), GONE},
        {disconnected, COMMAND + hex("00 F0 41"), NOTHING, GONE},
        {disconnected, RESPONSE + hex("1F"), NOTHING, GONE},
        {disconnected, RESPONSE + hex("11"), NOTHING, GONE},
        {conn_pending, COMMAND + hex("3F"), OUR_RESPONSE + hex("73"), conn_pending},
        {conn_pending, COMMAND + hex("53"), OUR_RESPONSE + hex("1F"), GONE},
        {conn_pending, COMMAND + hex("11"), OUR_RESPONSE + hex("1F"), conn_pending},
        {conn_pending, RESPONSE + hex("1F"), NOTHING, GONE},
        {conn_pending, RESPONSE + hex("73"), NOTHING, connected},
        {disc_pending, COMMAND + hex("3F"), OUR_RESPONSE + hex("1F"), disc_pending},
        {disc_pending, COMMAND + hex("53"), OUR_RESPONSE + hex("73"), disc_pending},
        {disc_pending, COMMAND + hex("10 F0 41"), OUR_RESPONSE + hex("1F"), disc_pending},
        {disc_pending, RESPONSE + hex("73"), NOTHING, GONE},
        {disc_pending, RESPONSE + hex("1F"), NOTHING, GONE},
        {connected, COMMAND + hex("3F"), OUR_RESPONSE + hex("73"), connected},
        {connected, COMMAND + hex("53"), OUR_RESPONSE + hex("73"), GONE},
        {connected, COMMAND + hex("11"), OUR_RESPONSE + hex("11"), connected},
        {connected, COMMAND + hex("00 F0 41"), OUR_RESPONSE + hex("21"), connected},
        {connected, COMMAND + hex("10 F0 41"), OUR_RESPONSE + hex("31"), connected},
        {connected, COMMAND + hex("00"), OUR_RESPONSE + hex("21"), connected},
        {connected, COMMAND + hex("12 F0 41"), OUR_RESPONSE + hex("19"), connected},
        {connected, COMMAND + hex("BF"), NOTHING, connected},  // XID
        {connected, RESPONSE + hex("0F"), NOTHING, GONE},
        {connected, RESPONSE + hex("73"), OUR_COMMAND + hex("3F"), conn_pending},
        {connected, RESPONSE + hex("87 00 00 01"), OUR_COMMAND + hex("3F"), conn_pending},
        {recovery, COMMAND + hex("3F"), OUR_RESPONSE + hex("73"), recovery},
        {recovery, COMMAND + hex("53"), OUR_RESPONSE + hex("73"), GONE},
        {recovery, COMMAND + hex("11"), OUR_RESPONSE + hex("11"), recovery},
        {recovery, COMMAND + hex("00 F0 41"), OUR_RESPONSE + hex("21"), recovery},
        {recovery, RESPONSE + hex("01"), NOTHING, recovery},
        {recovery, RESPONSE + hex("11"), NOTHING, connected},
        {recovery, RESPONSE + hex("73"), OUR_COMMAND + hex("3F"), conn_pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(txt_printf("%s gets %02X", lapb_state_name(c.state), c.in[14]));
        if (c.state != disconnected)
            incoming()->state = c.state;
        EXPECT_EQ(answer(c.in), c.out.empty() ? std::vector<Frame>() : std::vector<Frame>{c.out});
        EXPECT_EQ(ax25_links.empty() ? GONE : ax25_links.front()->state, c.next);
        ax25_links.clear();
    }
}

TEST_F(Lapb, SendsAWindowAndGoesBackOnRej)
{
    run("ax25 maxframe 3");
    run("ax25 paclen 2");
    const Handle<axcb> link = incoming();
    send(link, text("aabbccd"));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("00 F0 61 61"), OUR_COMMAND + hex("02 F0 62 62"),
                                         OUR_COMMAND + hex("04 F0 63 63")));
    // Its I frame acknowledges our first, and our next acknowledges its.
    EXPECT_THAT(answer(COMMAND + hex("20 F0 78")), ElementsAre(OUR_COMMAND + hex("26 F0 64")));
    EXPECT_THAT(answer(RESPONSE + hex("49")),
                ElementsAre(OUR_COMMAND + hex("24 F0 63 63"), OUR_COMMAND + hex("26 F0 64")));
    EXPECT_THAT(answer(RESPONSE + hex("49")), IsEmpty());
    EXPECT_THAT(answer(RESPONSE + hex("81")), IsEmpty());
    EXPECT_TRUE(link->txq.empty());
    EXPECT_FALSE(timer_running(link->t1));
}

TEST_F(Lapb, TheAnswerToAPollAndAFirstRejEachBringTheFrameAgain)
{
    const Handle<axcb> link = incoming();
    send(link, pattern(200));
    ax25_link_kick(*link);
    air->take();
    for (const char* control : {"11", "09", "19"})
        EXPECT_THAT(answer(RESPONSE + hex(control)), ElementsAre(OUR_COMMAND + hex("00 F0") + pattern(200))) << control;
}

TEST_F(Lapb, AnNrOutsideTheWindowAcknowledgesNothing)
{
    run("ax25 maxframe 2");
    const Handle<axcb> link = incoming();
    send(link, text("a"));
    send(link, text("b"));
    air->take();
    for (const char* rr : {"61", "E1"})
        EXPECT_THAT(answer(RESPONSE + hex(rr)), IsEmpty());
    EXPECT_EQ(link->unack, 2u);
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("10 F0 61")));
}

TEST_F(Lapb, Version2RejectsAGapOnceAndVersion1EveryTime)
{
    incoming();
    EXPECT_THAT(answer(COMMAND + hex("02 F0 62")), ElementsAre(OUR_RESPONSE + hex("09")));
    EXPECT_THAT(answer(COMMAND + hex("04 F0 63")), IsEmpty());
    EXPECT_THAT(answer(COMMAND + hex("14 F0 63")), ElementsAre(OUR_RESPONSE + hex("11")));
    ax25_links.clear();

    const Handle<axcb> link = incoming(VERSION_1);
    EXPECT_THAT(answer(VERSION_1 + hex("02 F0 62")), ElementsAre(OUR_RESPONSE + hex("09")));
    EXPECT_THAT(answer(VERSION_1 + hex("04 F0 63")), ElementsAre(OUR_RESPONSE + hex("09")));
    send(link, pattern(200));
    air->take();
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("10 F0") + pattern(200)));
    air->inject(VERSION_1 + hex("21"));
    EXPECT_EQ(link->state, connected);
}

TEST_F(Lapb, AFullReceiveWindowMakesUsBusyUntilItIsRead)
{
    run("ax25 window 4");
    const Handle<axcb> link = incoming();
    EXPECT_THAT(answer(COMMAND + hex("00 F0") + text("full")), ElementsAre(OUR_RESPONSE + hex("21")));
    EXPECT_THAT(answer(COMMAND + hex("02 F0 78")), IsEmpty());
    EXPECT_THAT(answer(COMMAND + hex("12 F0 78")), ElementsAre(OUR_RESPONSE + hex("35")));
    EXPECT_EQ(frame_of(ax25_link_take(*link)), text("full"));
    EXPECT_THAT(air->take(), ElementsAre(OUR_RESPONSE + hex("21")));
}

TEST_F(Lapb, ABusyPeerIsPolledForAsLongAsItAnswers)
{
    run("ax25 retry 2");
    const Handle<axcb> link = incoming();
    air->inject(RESPONSE + hex("05"));
    send(link, text("a"));
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("11")));
        EXPECT_THAT(answer(RESPONSE + hex("15")), IsEmpty());
    }
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("11")));
    EXPECT_THAT(answer(RESPONSE + hex("11")), ElementsAre(OUR_COMMAND + hex("00 F0 61")));
}

TEST_F(Lapb, T1BacksOffAndThenGivesUp)
{
    run("ax25 t4 0");
    run("ax25 retry 5");
    const std::pair<std::string, std::vector<i64>> cases[] = {
        {"exponential", {10, 20, 40, 80, 160, 160}},
        {"linear", {10, 15, 20, 25, 30, 30}},
        {"original", {10, 10, 10, 10, 10, 10}},
    };
    for (const auto& [type, intervals] : cases) {
        run("ax25 timertype " + type);
        const Handle<axcb> link = incoming();
        send(link, pattern(200));
        air->take();
        for (size_t n = 0; n < intervals.size(); ++n) {
            const i64 before = pc_clock_ms();
            EXPECT_THAT(next_frames(), ElementsAre(n < 5 ? OUR_COMMAND + hex("11") : OUR_RESPONSE + hex("1F")));
            EXPECT_NEAR(double(pc_clock_ms() - before), double(intervals[n] * 1000), 2500) << type;
        }
        EXPECT_FALSE(link);
    }
}

TEST_F(Lapb, BlimitCountsTheTriesOfEachFrameAfresh)
{
    run("ax25 blimit 3");
    const Handle<axcb> link = incoming();
    for (const char* answer_to_poll : {"31", "51"}) {
        send(link, text("a"));
        ax25_link_kick(*link);
        ax25_link_kick(*link);
        air->inject(RESPONSE + hex(answer_to_poll));
    }
    EXPECT_NEAR(double(timer_duration(link->t1)), 40'000, 1000);
}

TEST_F(Lapb, OnlyAFrameThatWasSentOnceIsTimed)
{
    const Handle<axcb> link = incoming();
    send(link, text("a"));
    advance(1000);
    air->inject(RESPONSE + hex("21"));
    const i64 srtt = link->rtt.srtt;
    EXPECT_NEAR(double(srtt), 4500, 20);
    EXPECT_NEAR(double(timer_duration(link->t1)), 4500 + 4 * 1000, 200);

    send(link, text("b"));
    advance(9000);
    air->inject(RESPONSE + hex("51"));
    EXPECT_EQ(link->rtt.srtt, srtt);
    EXPECT_EQ(link->state, connected);
}

TEST_F(Lapb, AFrameThatWaitedForT1IsNotTimedEvenIfAnOlderOneIsAcknowledgedFirst)
{
    run("ax25 maxframe 2");
    const Handle<axcb> link = incoming();
    send(link, text("a"));
    send(link, text("b"));
    air->inject(RESPONSE + hex("21"));
    send(link, text("c"));
    const i64 srtt = link->rtt.srtt;
    advance(timer_read(link->t1) + 100);
    air->inject(RESPONSE + hex("41"));
    air->inject(RESPONSE + hex("71"));
    EXPECT_EQ(link->rtt.srtt, srtt);
}

TEST_F(Lapb, ALostPollIsRepeatedWhileThePeerKeepsSending)
{
    const Handle<axcb> link = incoming();
    ax25_link_kick(*link);
    air->take();
    for (u8 control = 0; control < 10; control += 2) {
        air->inject(COMMAND + Frame{control} + hex("F0 78"));
        advance(4500);
    }
    EXPECT_EQ(air->take().back(), OUR_COMMAND + hex("B1"));
}

TEST_F(Lapb, T3PollsAnIdleLinkAndT4ClosesIt)
{
    run("ax25 t3 200000");
    const Handle<axcb> link = incoming();
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("11")));
    air->inject(RESPONSE + hex("11"));
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("53")));
    EXPECT_NEAR(double(pc_clock_secs()), 300, 2);
    air->inject(RESPONSE + hex("73"));
    EXPECT_FALSE(link);
}

TEST_F(Lapb, SettingsThatCouldNotWorkAreBroughtIntoRange)
{
    for (const char* setting : {"paclen 0", "maxframe 0", "window 0", "irtt 0", "retry 0", "blimit 2147483647", "t4 0"})
        run(std::string("ax25 ") + setting);
    Handle<axcb> link = incoming();
    EXPECT_THAT(answer(COMMAND + hex("00 F0 78")), ElementsAre(OUR_RESPONSE + hex("21")));
    send(link, text("ab"));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("20 F0 61")));
    EXPECT_THAT(next_frames(), ElementsAre(OUR_COMMAND + hex("30 F0 61")));
    for (int n = 0; n < 100; ++n)
        ax25_link_kick(*link);
    EXPECT_NEAR(double(timer_read(link->t1)), 3'600'000, 200);
    air->take();
    ax25_links.clear();

    run("ax25 maxframe 9");
    send(incoming(), pattern(20));
    EXPECT_EQ(air->take().size(), 7u);
}

TEST_F(Lapb, AnUpcallMayFreeTheLink)
{
    const auto drop = [](axcb& link, auto...) { ax25_cb_free(link); };
    for (const ax25_upcalls& upcalls : {ax25_upcalls{.receive = drop}, {.transmit = drop}, {.state = drop}}) {
        const Handle<axcb> link = incoming();
        send(link, text("a"));
        ax25_link_kick(*link);
        link->upcalls = upcalls;
        air->inject(COMMAND + hex("20 F0 78"));
        air->inject(RESPONSE + hex("31"));
        EXPECT_FALSE(link);
        air->take();
    }
}

TEST_F(Lapb, SegmentsAreJoinedOnlyInTheirOrder)
{
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"08 82 F0 61", "08 01 62", "08 00 63"}, "abc"}, {{"08 80 F0 61"}, "a"},
        {{"08 01 F0 61", "08 00 62", "F0 63"}, "c"},      {{"08 82 F0 61", "08 00 62", "F0 63"}, "c"},
        {{"08 81 F0 61", "F0 62", "F0 63"}, "c"},         {{"08 81 F0 61", "08 80 F0 62", "08", "F0 63"}, "c"},
    };
    for (const auto& [fields, expected] : cases) {
        const Handle<axcb> link = incoming();
        u8 control = 0;
        for (const char* field : fields)
            answer(COMMAND + Frame{std::exchange(control, static_cast<u8>(control + 2))} + hex(field));
        EXPECT_EQ(frame_of(ax25_link_take(*link)), text(expected));
        ax25_links.clear();
    }
}

}  // namespace
}  // namespace zav::test
