/*
 * Tests how callers reach the mailbox over AX.25 radio and over a dial-in serial line. The radio
 * tests inject hand-built frames and search what is sent back for the mailbox's banner; the serial
 * tests type at the far end of an emulated UART and let simulated time pass until the expected
 * text arrives. Both look into the shared list of sessions to see whether a call has begun or
 * ended. A serial test must start the tip listener before it dials, because dialling waits for the
 * login prompt.
 */
#include "mail/mailbox/session.h"
#include "net/if/asy/borrow.h"
#include "tests/ax25/radio.h"
#include "tests/mail/fixture.h"
#include "tests/support/serial_peer.h"

namespace zav::test {
namespace {

constexpr const char* ATTACH = "attach asy 3f8 4 raw modem 256 256 9600";

class RadioListener : public Radio {
protected:
    // AX.25 puts the destination first. 0xE0 ends it with the command bit set, and the 1 in the
    // lowest bit of 0x61 marks the source as the last address.
    static Frame from(const std::string& station) { return call("WB4JFI", 0xE0) + call(station, 0x61); }

    // Connects, sends the text if there is any, and gives all that comes back.
    std::string call_from(const std::string& station, const std::string& typed)
    {
        air->inject(from(station) + hex("3F"));
        if (!typed.empty())
            air->inject(from(station) + hex("00 F0") + text(typed));
        std::string heard;
        for (const Frame& frame : air->take())
            heard += as_text(frame);
        return heard;
    }
};

TEST_F(RadioListener, ACallerWhoNeverFinishesHisFirstLineHoldsUpNobody)
{
    run("start ax25");
    EXPECT_THAT(call_from("N0AAA", ""), Not(HasSubstr("ZAV")));
    EXPECT_THAT(call_from("N0BBB", "no end"), Not(HasSubstr("ZAV")));
    EXPECT_THAT(call_from("N0CCC", std::string(80, ' ') + "bye\r"), HasSubstr("[ZAV-H$]\r"));
    ASSERT_EQ(mbx_sessions.size(), 1U);
    EXPECT_EQ(mbx_sessions.front()->name, "n0ccc");
}

TEST_F(RadioListener, StartsOnceStopsAndTurnsCallersAwayWhileMemoryIsShort)
{
    run("mbox jumpstart on");
    for (const char* line : {"start ax25", "start ax25", "stop ax25"})
        run(line);
    EXPECT_THAT(call_from("N0AAA", ""), Not(HasSubstr("ZAV")));
    run("start ax25");
    EXPECT_THAT(call_from("N0BBB", ""), HasSubstr("[ZAV-H$]\r"));

    // Leaves 15'000 bytes between free memory and the threshold, too little for a session. The
    // link is still accepted and then disconnected without a banner. The old value is put back
    // because the threshold is global.
    const auto threshold = std::exchange(mem_threshold, static_cast<decltype(mem_threshold)>(mem_avail() - 15'000));
    air->inject(COMMAND + hex("3F"));
    EXPECT_THAT(air->take(), testing::UnorderedElementsAre(OUR_RESPONSE + hex("73"), OUR_COMMAND + hex("53")));
    mem_threshold = threshold;
}

TEST_F(RadioListener, TheFirstCallsignNamesTheNode)
{
    for (const char* line : {"ax25 mycall n0aaa-1", "ax25 mycall wb4jfi", "mbox nrid on", "start ax25"})
        run(line);
    EXPECT_THAT(call_from("N0BBB", "\r"), EndsWith("N0AAA-1} "));
}

class TipListener : public MailScenario {
protected:
    std::string machine() override { return "uart 3f8 4 pty com1\n"; }

    void SetUp() override
    {
        MailScenario::SetUp();
        write_file("ftpusers", "joe secret / 0\n");
        run(ATTACH);
        run("mbox tiptimeout 0");
    }

    // Lets time pass until the text has come, and gives all that came.
    std::string until(std::string_view text)
    {
        std::string heard;
        // Each call drains the terminal, so the text is searched in everything gathered so far; it
        // may arrive split over several ticks.
        const auto has_come = [&] {
            heard += as_text(terminal.drain());
            return heard.find(text) != heard.npos;
        };
        EXPECT_TRUE(ticking(has_come)) << heard;
        return heard;
    }

    static bool ticking(const std::function<bool()>& condition)
    {
        return await_host([&] {
            advance(PC_TICK_MS);
            return condition();
        });
    }

    std::string say(std::string_view keys, std::string_view end)
    {
        terminal.send(keys);
        return until(end);
    }

    void dial()
    {
        terminal = SerialPeer::open(path("com1"));
        until("Login: ");
    }

    void log_in()
    {
        dial();
        say("joe\r", "Password: ");
        say("secret\r", ">\r\n");
    }

    void hang_up()
    {
        terminal.hang_up();
        // The port must notice the lost carrier before time is moved on for the session to end.
        EXPECT_TRUE(ticking([] { return asy_ports[0].rlsd == asy_signal::moved_off; }));
        advance(500);
    }

    static bool dtr() { return asy_port_ioctl(*asy_ports[0].ifp, if_param::dtr, std::nullopt).value == 1; }

    SerialPeer terminal;
};

TEST_F(TipListener, EchoesAndEditsAllButThePassword)
{
    run("start tip modem");
    advance(1000);
    EXPECT_TRUE(mbx_sessions.empty());
    dial();
    // The backspace finds an empty line and echoes nothing. 7F wipes the x, EF loses its top bit
    // and becomes 6F, an 'o', and 12 (Ctrl-R) prints the line again as "jo". The literal is split
    // because \x12e would read as one escape.
    EXPECT_EQ(say("\bjx\x7f\xef\x12"
                  "e\r",
                  "Password: "),
              "jx\b \bo^R\r\njoe\r\nPassword: ");
    EXPECT_THAT(say("secret\r", ">\r\n"), StartsWith("\r\n[ZAV-H$]\r\n"));
    EXPECT_THAT(say("b\r", "Please hang up now.\r\n"), StartsWith("b\r\nThank you joe"));
    advance(5000);
    EXPECT_FALSE(dtr());
    EXPECT_TRUE(mbx_sessions.empty());
    hang_up();
    dial();
    EXPECT_TRUE(dtr());
}

TEST_F(TipListener, AByteOf255ReachesTheLineAsItIs)
{
    write_file("spool/mail/joe.txt", "From bob Sat Dec  5 16:13:51 2026\nSubject: odd\n\na\xff\xfb\x01z\n\n");
    run("start tip modem");
    log_in();
    EXPECT_THAT(say("r 1\r", ">\r\n"), HasSubstr("\r\na\xff\xfb\x01z\r\n"));
    EXPECT_THAT(say("b\r", "Please hang up now.\r\n"), StartsWith("b\r\nThank you joe"));
}

TEST_F(TipListener, ACallEndsWithItsCarrierOrWhenItIsIdle)
{
    run("mbox tiptimeout 3000");
    run("start tip modem");
    log_in();
    hang_up();
    EXPECT_TRUE(mbx_sessions.empty());

    log_in();
    // Three keys 2'000 seconds apart outlast the limit of 3'000 seconds, so the clock must restart
    // at each key; the later 3'002 seconds of silence run past it.
    for (int i = 0; i < 3; ++i) {
        advance(2'000'000);
        say("x", "x");
    }
    ASSERT_EQ(mbx_sessions.size(), 1U);
    advance(3'002'000);
    until("You have been idle too long. Please hang up.\r\n");
    EXPECT_TRUE(mbx_sessions.empty());
    EXPECT_FALSE(dtr());
}

TEST_F(TipListener, ALineWithoutCarrierGetsANewLoginAfterEachCall)
{
    run("start tip modem");
    log_in();
    run("param modem blind");
    say("b\r", "Login: ");
    say("joe\r", "Password: ");
}

TEST_F(TipListener, GivesTheLineBackOnStopAndDetach)
{
    EXPECT_EQ(run("start tip none"), "Interface none unknown\n");
    EXPECT_EQ(run("start tip loopback"), "Interface loopback not asy port\n");
    EXPECT_EQ(run("stop tip modem"), "");
    const std::string before = resources();
    for (const std::string way : {"stop tip modem", "detach modem"}) {
        SCOPED_TRACE(way);
        run("start tip modem");
        EXPECT_EQ(run("start tip modem"), "Tip session already active on modem\n");
        log_in();
        run(way);
        advance(2000);
        // Detaching removes the port, which has to exist again for the lookup below and for the
        // resources to match.
        if (way == "detach modem")
            run(ATTACH);
        EXPECT_FALSE(asy_is_borrowed(*if_find_by_name("modem")));
        hang_up();
        EXPECT_EQ(resources(), before);
    }
}

}  // namespace
}  // namespace zav::test
