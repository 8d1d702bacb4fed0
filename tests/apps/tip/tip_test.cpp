#include "console/interpreter.h"
#include "net/if/asy/borrow.h"
#include "net/if/asy/kiss.h"
#include "platform/clock.h"
#include "tests/support/serial_peer.h"

namespace zav::test {
namespace {

constexpr const char* ATTACH = "attach asy 3f8 4 ax25 ax0 256 256 9600";
constexpr const char* TO_CONSOLE = "\x1d";

class Tip : public Scenario {
protected:
    std::string machine() override { return "uart 3f8 4 pty com1\n"; }

    void SetUp() override
    {
        Scenario::SetUp();
        run(ATTACH);
        tnc = SerialPeer::open(path("com1"));
    }

    // The operator's commands, given from outside the session that is shown.
    static void command(std::string_view line)
    {
        console_run_line(line);
        settle();
    }

    bool shows(const std::string& text)
    {
        std::string shown;
        return await_host([&] {
            advance(PC_TICK_MS);
            shown += screen();
            return shown.find(text) != std::string::npos;
        });
    }

    void expect_line_given_back()
    {
        iface* line = if_find_by_name("ax0");
        EXPECT_EQ(line->raw, kiss_frame_out);
        tnc.send(hex("c0 70 01 c0"));
        EXPECT_TRUE(await_host([line] { return line->frames_received > 0; }));
    }

    SerialPeer tnc;
};

TEST_F(Tip, HasTheLineToItself)
{
    run("attach kiss ax0 1 ax1");
    run("tip ax0");
    for (const char* name : {"ax0", "ax1"}) {
        iface& port = *if_find_by_name(name);
        port.raw(port, buf_from_bytes(hex("01 02 03")));
    }
    type("MYCALL\n");
    EXPECT_EQ(tnc.receive_text(7), "MYCALL\r");

    tnc.send("\xc0\xc1"
             "cmd:\xc0");
    EXPECT_TRUE(shows("@Acmd:@"));
    EXPECT_EQ(if_find_by_name("ax0")->frames_received, 0U);

    type(TO_CONSOLE);
    EXPECT_EQ(run("tip ax0"), "tip or dialer session already active on ax0\n");
    EXPECT_EQ(run("tip ax1"), "Interface ax1 not asy port\n");
}

TEST_F(Tip, GivesTheLineBackOnEveryWayOut)
{
    const std::string before = resources();
    for (const std::string way : {"close 1", "reset 1", "detach ax0", "kill"}) {
        SCOPED_TRACE(way);
        run("tip ax0");
        ASSERT_TRUE(asy_is_borrowed(*if_find_by_name("ax0")));
        if (way == "kill")
            proc_kill(session_current->owner);
        else
            command(way);
        if (way == "detach ax0")
            command(ATTACH);

        expect_line_given_back();
        if (way != "kill") {
            EXPECT_THAT(screen(), HasSubstr("Hit enter to continue"));
            type("\n");
        }
        EXPECT_EQ(session_current, session_console);
        command("detach ax0");
        command(ATTACH);
        screen();
        EXPECT_EQ(resources(), before);
    }
}

TEST_F(Tip, ResetReachesASessionThatIsStuckBehindItsOwnOutput)
{
    run("tip ax0");
    type(TO_CONSOLE);
    tnc.send(std::string(9000, 'x'));
    ASSERT_TRUE(await_host([] {
        advance(PC_TICK_MS);
        return asy_ports[0].held;
    }));
    run("reset 1");
    expect_line_given_back();
}

}  // namespace
}  // namespace zav::test
