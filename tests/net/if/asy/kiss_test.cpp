/*
 * Drives KISS over a simulated serial port, with the test playing the TNC at the far end of a pty.
 * The fixture attaches ax0 and opens that end; the tests then send framed AX.25 commands or run
 * console commands and compare the bytes that come back. Most share ax0's line, whose further
 * ports are attached as interfaces of their own and are told apart by the upper four bits of each
 * frame's first byte.
 */
#include "kernel/text.h"
#include "net/if/asy/port.h"
#include "net/if/input.h"
#include "tests/support/serial_peer.h"

namespace zav::test {
namespace {

// A DISC command from W1AW to N0CALL with the poll bit, and the DM response with the final bit that it earns.
const std::string DISC = "9c 60 86 82 98 98 e0  ae 62 82 ae 40 40 61  53";
const std::string DM = "ae 62 82 ae 40 40 60  9c 60 86 82 98 98 e1  1f";

// The contents are not escaped here, so a caller must write a c0 or db among them in its escaped
// form.
Frame kiss(const std::string& contents)
{
    return hex("c0 " + contents + " c0");
}

class Kiss : public Scenario {
protected:
    std::string machine() override { return "uart 3f8 4 pty com1\nuart 2f8 3 pty com2\npacket 0x60 10 wire a b\n"; }

    void SetUp() override
    {
        Scenario::SetUp();
        run("ax25 mycall N0CALL");
        ASSERT_EQ(run("attach asy 3f8 4 ax25 ax0 256 256 9600"), "");
        tnc = SerialPeer::open(path("com1"));
    }

    // Only as many bytes as expected are read. Anything surplus stays in the pty and upsets the
    // next comparison or a later drain().
    void expect_from_station(const Frame& bytes) const { EXPECT_EQ(tnc.receive(bytes.size()), bytes); }

    SerialPeer tnc;
};

TEST_F(Kiss, EachOfTheSixteenPortsAnswersOnItsOwnNumber)
{
    for (int port = 1; port <= 15; ++port)
        ASSERT_EQ(run(txt_printf("attach kiss ax0 %d ax%d", port, port)), "");
    for (unsigned port = 0; port <= 15; ++port) {
        // Port 12 has the type byte c0, which would end the frame, so it travels as db dc.
        const std::string type = port == 12 ? "db dc " : txt_printf("%x0 ", port);
        tnc.send(kiss(type + DISC));
        expect_from_station(kiss(type + DM));
        EXPECT_EQ(if_find_by_name(txt_printf("ax%u", port))->frames_sent, 1U);
    }
    // Each interface counted one reply of its own, but all sixteen frames crossed ax0's line, and
    // ax0 counts them all.
    EXPECT_THAT(run("ifconfig ax0"), HasSubstr("  IN:\t16 pkts\n  OUT:\t16 pkts\n"));
}

TEST_F(Kiss, CommandsAndUnattachedPortsAreDropped)
{
    run("attach kiss ax0 3 ax3");
    run("attach kiss ax0 4 ax4");
    run("detach ax4");
    // In turn: a command for port 3, a return code, a port that was never attached, one that was
    // detached, and a good frame for port 0. As the good one goes last, its reply shows that the
    // others have been passed over.
    for (const char* type : {"31 ", "ff ", "20 ", "40 ", "00 "})
        tnc.send(kiss(type + DISC));
    expect_from_station(kiss("00 " + DM));
    EXPECT_THAT(tnc.drain(), IsEmpty());
}

TEST_F(Kiss, ParametersBecomeCommandFrames)
{
    run("attach kiss ax0 2 ax2");
    // The type byte is the port followed by the command, so persist on port 2 is 22, and its value
    // 192 is c0 and goes out as db dc. The cases run in order on one line: the speed set through
    // ax2 is the 1200 that ax0 later retains. comm sends its text unframed, with a carriage
    // return.
    const struct {
        const char* command;
        const char* shown;
        const char* sent;
    } cases[] = {
        {"param ax0 txdelay 30", "TxDelay: 30\n", "c0 01 1e c0"},
        {"param ax2 persist 192", "Persist: 192\n", "c0 22 db dc c0"},
        {"param ax2 6 257", "Hardware takes 0 to 255\n", ""},
        {"param ax0 txdelay 300", "TxDelay takes 0 to 255\n", ""},
        {"param ax2 persist -1", "Persist takes 0 to 255\n", ""},
        {"param ax2 254 256", "Return2 takes 0 to 255\n", ""},
        {"param ax2 persist 255", "Persist: 255\n", "c0 22 ff c0"},
        {"param ax2 return", "Return: 0\n", "c0 ff 00 c0"},
        {"param ax2 254 1", "Return2: 1\n", "c0 fe 01 c0"},
        {"param ax2 txdelay", "Parameter txdelay not supported\n", ""},
        {"param ax2 parity 1", "Parameter parity not supported\n", ""},
        {"param ax2 speed 1200", "Speed: 1200\n", ""},
        {"param ax0 speed 110", "unsupported speed: 110 ,retaining Speed: 1200\n", ""},
        {"param ax0 rts 1", "RTS: 1\n", ""},
        {"param ax0", "DTR: 0\nRTS: 1\nSpeed: 1200\n", ""},
        {"comm ax0 \"KISS ON\"", "", "4b 49 53 53 20 4f 4e 0d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command), c.shown);
        expect_from_station(hex(c.sent));
    }
}

TEST_F(Kiss, RefusalsLeaveNothingBehind)
{
    run("attach kiss ax0 1 ax1");
    run("attach asy 2f8 3 raw tty 256 256 9600");
    // Taken after both good attachments, so that the comparison below sees only what the refused
    // commands left.
    const std::string before = resources();
    const std::pair<const char*, const char*> cases[] = {
        {"attach asy 3e8 5 ax25 ax0 256 256 9600", "Interface ax0 already exists\n"},
        {"attach asy 3e8 5 slip sl0 256 256 9600", "Mode slip unknown for interface sl0\n"},
        {"attach kiss ax9 2 ax2", "Interface ax9 unknown\n"},
        {"attach kiss tty 2 ax2", "Interface tty not asy port\n"},
        {"attach kiss ax0 2 tty", "Interface tty already exists\n"},
        {"attach kiss ax0 0 ax2", "Port 0 automatically assigned to interface ax0\n"},
        {"attach kiss ax0 16 ax2", "Ports 1 to 15 only\n"},
        {"attach kiss ax0 -1 ax2", "Ports 1 to 15 only\n"},
        {"attach kiss ax0 1 ax2", "Port 1 already allocated on interface ax0\n"},
        {"comm ax1 x", "Interface ax1 not asy port\n"},
        {"comm loopback x", "Interface loopback not asy port\n"},
    };
    for (const auto& [command, complaint] : cases)
        EXPECT_EQ(run(command), complaint);
    EXPECT_EQ(resources(), before);

    // ax0 and tty hold two lines and these take three more, so the next attachment is the sixth
    // and is refused.
    for (const std::string name : {"a", "b", "c"})
        EXPECT_EQ(run("attach asy 100 5 raw " + name + " 0 256 9600"), "");
    EXPECT_EQ(run("attach asy 100 5 raw d 256 256 9600"), "Too many async controllers\n");
}

TEST_F(Kiss, ABurstFarLargerThanTheRingLosesNothing)
{
    constexpr u32 frames = 300;
    Frame burst;
    for (u32 i = 0; i < frames; ++i) {
        // Each c0 also closes the frame before it, so only the last needs one of its own. That
        // makes 300 times 702 bytes plus 1, the 210601 characters in the report.
        burst.insert(burst.end(), {0xC0, 0x70});
        burst.insert(burst.end(), 700, 0x55);
    }
    burst.push_back(0xC0);
    tnc.send(burst);
    EXPECT_TRUE(await_host([] { return if_find_by_name("ax0")->frames_received == frames; }));
    EXPECT_THAT(run("asystat"),
                testing::AllOf(HasSubstr(" 210601 chr, 0 hw over,"), HasSubstr(" 0 sw over, 256 sw hi")));
}

TEST_F(Kiss, ANewLineInheritsNeitherHalfAFrameNorThePortsOfTheOldOne)
{
    run("attach kiss ax0 1 ax1");
    tnc.send(hex("c0 00 11 22 db"));
    // The half frame, which ends in an escape, must have reached the old line before the detach,
    // or its bytes could arrive on the new one.
    ASSERT_TRUE(await_host([] { return asy_ports[0].counters.rx_chars == 5; }));
    run("detach ax0");
    iface& orphan = *if_find_by_name("ax1");
    EXPECT_FALSE(orphan.raw(orphan, buf_from_bytes(hex(DM))));

    run("attach asy 3f8 4 ax25 ax0 256 256 9600");
    EXPECT_EQ(run("attach kiss ax0 1 new1"), "");
    // The new ax0 has a port 1 again, but the orphan of the old line must not start sending
    // through it.
    EXPECT_FALSE(orphan.raw(orphan, buf_from_bytes(hex(DM))));
    EXPECT_EQ(run("param ax1 txdelay 1"), "Parameter txdelay not supported\n");
    run("detach ax1");

    // With no c0 in front, the frame decodes properly only if the new line starts with an empty
    // decoder.
    tnc.send(hex("10 " + DISC + " c0"));
    expect_from_station(kiss("10 " + DM));
}

TEST_F(Kiss, ATncThatStopsReadingCostsBoundedMemoryAndDetachFreesIt)
{
    const std::string before = resources();
    run("attach asy 2f8 3 ax25 ax9 256 256 9600");
    const SerialPeer stuck = SerialPeer::open(path("com2"));
    iface& line = *if_find_by_name("ax9");
    int accepted = 0;
    // raw() returns false once the line takes no more, and the far end never reads, so the loop
    // must end well before its 5000 rounds.
    for (; accepted < 5000 && line.raw(line, buf_from_bytes(Frame(200, 1))); ++accepted)
        settle();
    EXPECT_LT(accepted, 2000);
    run("detach ax9");
    EXPECT_EQ(resources(), before);
}

TEST_F(Kiss, APacketDriversKissFramesReachItsOwnInterface)
{
    ASSERT_EQ(run("attach packet 0x60 pk0 5 256"), "");
    iface* driver = if_find_by_name("pk0");
    // The frame for port 0 belongs to pk0 itself and earns the one reply. Port 1 is not attached
    // to pk0, so the second frame gets none, and neither may stray to ax0.
    for (const char* type : {"00 ", "10 "})
        netin_enqueue(driver, link_type::kiss, buf_from_bytes(hex(type + DISC)));
    settle();
    EXPECT_EQ(driver->frames_sent, 1U);
    EXPECT_EQ(if_find_by_name("ax0")->frames_sent, 0U);
}

}  // namespace
}  // namespace zav::test
