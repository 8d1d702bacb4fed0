/*
 * Runs the serial port driver against ptys, on the station's own clock, and watches the bytes,
 * speeds, counters and modem lines that result. The RealPort tests replace ioctl() so that a pty
 * seems to have modem lines, which they move through modem_lines. The Ptys tests use plain ptys,
 * where carrier follows whether the far end is open. Both groups also measure how long
 * asy_drain_all() holds up the station's stop while output still waits.
 */
#include "net/if/asy/port.h"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>

#include "net/if/asy/borrow.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "tests/support/serial_peer.h"

// A pty has no modem lines. While this has a value, every terminal has these, and so passes for a real port.
static std::optional<int> modem_lines;

// Defined in the test program, this takes the place of the C library's function, so the driver's
// own calls arrive here. The remaining requests go straight to the kernel by syscall(), because
// calling ioctl() would only come back to this function.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    std::va_list arguments;
    va_start(arguments, request);
    int* bits = va_arg(arguments, int*);
    va_end(arguments);

    if (modem_lines && request == TIOCMGET)
        *bits = *modem_lines;
    else if (modem_lines && request == TIOCMSET)
        *modem_lines = *bits;
    else
        return static_cast<int>(syscall(SYS_ioctl, fd, request, bits));
    return 0;
}

namespace zav::test {
namespace {

// The stop's wait for the lines, on the station's clock.
i64 stop_takes_ms()
{
    const i64 began = pc_clock_us();
    asy_drain_all();
    return (pc_clock_us() - began) / 1000;
}

// It looks at the lines every tick or two.
const auto the_longest_stop =
    testing::AllOf(testing::Gt(ASY_CLOSING_WAIT_MS - 2 * PC_TICK_MS), testing::Le(ASY_CLOSING_WAIT_MS));

class RealPort : public Scenario {
protected:
    std::string machine() override
    {
        // Only CTS is on at the start, so output may flow and a line that the driver raises stands
        // out.
        modem_lines = TIOCM_CTS;
        return "uart 3f8 4 device " + modem.device_path();
    }

    void SetUp() override
    {
        Scenario::SetUp();
        ASSERT_EQ(run("attach asy 3f8 4 raw tty 256 256 9600"), "");
    }

    static void set_line(int line, bool on)
    {
        *modem_lines = on ? *modem_lines | line : *modem_lines & ~line;
        // The driver polls the lines, so a change counts only after time for a look has passed.
        // Two quick changes without this could go unseen.
        advance(2 * PC_TICK_MS);
    }

    static bool line_is_up() { return (*modem_lines & TIOCM_DTR) && (*modem_lines & TIOCM_RTS); }

    speed_t host_speed() const
    {
        // The peer's descriptor shows the same terminal settings as the device, so this reads what
        // the driver has set.
        termios mode{};
        tcgetattr(modem.fd(), &mode);
        return cfgetospeed(&mode);
    }

    static u32 sent_in_one_second()
    {
        const u32 before = asy_ports[0].counters.tx_chars;
        advance(1000);
        return asy_ports[0].counters.tx_chars - before;
    }

    // Made with the fixture, before SetUp() runs, because machine() needs its path.
    SerialPeer modem = SerialPeer::make_device();
};

TEST_F(RealPort, SpeedAndModemLinesReachTheHostAndDetachPutsThemBack)
{
    EXPECT_EQ(host_speed(), B9600);
    run("param tty speed 300");
    EXPECT_EQ(host_speed(), B300);
    run("param tty dtr 1");
    EXPECT_EQ(*modem_lines, TIOCM_CTS | TIOCM_DTR);
    run("detach tty");
    // Detaching puts back the speed that the terminal had before the attachment, and the lines as
    // well.
    EXPECT_EQ(host_speed(), B38400);
    EXPECT_EQ(*modem_lines, TIOCM_CTS);

    EXPECT_EQ(run("attach asy 3f8 4 raw tty 256 256 110"), "unsupported speed: 110 ,retaining 38400\n");
    EXPECT_THAT(run("asystat"), StartsWith("tty: [NS16550A] 38400 bps\n"));
}

TEST_F(RealPort, ParityLeavesSevenDataBits)
{
    // Byte c1 loses its top bit and arrives as 41 while parity is on. Value 3 is taken as 2. Zero
    // comes last, so it also shows the eighth bit coming back.
    for (const auto& [value, kept, sent] :
         {std::tuple("1", "1", "41"), {"2", "2", "41"}, {"3", "2", "41"}, {"0", "0", "c1"}}) {
        EXPECT_EQ(run(std::string("param tty parity ") + value), std::string("Parity: ") + kept + "\n");
        asy_queue_send(asy_ports[0], buf_from_bytes(hex("c1")));
        EXPECT_EQ(modem.receive(1), hex(sent));
    }
}

TEST_F(RealPort, SendsAtLineSpeedAndNothingWhileCtsIsOffOnceItHasChanged)
{
    asy_queue_send(asy_ports[0], buf_from_bytes(Frame(3500, 'x')));
    // Ten bits a character make 960 characters a second at 9600 bits per second. The tolerance of
    // 80 allows for sending that goes by clock ticks.
    EXPECT_NEAR(sent_in_one_second(), 960, 80);

    set_line(TIOCM_CTS, false);
    EXPECT_EQ(sent_in_one_second(), 0U);
    EXPECT_THAT(run("asystat"), HasSubstr("[cts flow control]"));

    set_line(TIOCM_CTS, true);
    EXPECT_NEAR(sent_in_one_second(), 960, 80);
    // About 1920 of the 3500 characters have gone, and two more seconds are enough for the
    // remaining 1580. The comparison then shows that the pause neither lost nor repeated any.
    advance(2000);
    EXPECT_EQ(modem.receive(3500), Frame(3500, 'x'));
}

TEST_F(RealPort, ARingIsAnsweredAndTheLineFollowsCarrier)
{
    set_line(TIOCM_RNG, true);
    set_line(TIOCM_RNG, false);
    EXPECT_TRUE(line_is_up());

    std::string events;
    proc_create("answer", 256, [&] {
        const BorrowedLine line(*if_find_by_name("tty"));
        // The wait alternates between carrier on and off, and its false return, once the line is
        // detached, is what ends the process.
        for (bool on = true; line.carrier_wait(on); on = !on)
            events += on ? "up " : "down ";
        events += "gone";
    });
    // Gives the process time to reach its wait before the carrier changes.
    advance(1000);
    set_line(TIOCM_CAR, true);
    advance(1000);
    set_line(TIOCM_CAR, false);
    advance(1000);
    EXPECT_FALSE(line_is_up());
    EXPECT_THAT(run("asystat"), HasSubstr("[rlsd line control]"));
    run("detach tty");
    EXPECT_EQ(events, "up down gone");
}

TEST_F(RealPort, ABlindLineWaitsForNoCarrier)
{
    EXPECT_EQ(run("param tty blind"), "Blind: 1\n");
    set_line(TIOCM_CAR, true);
    // Carrier is on, yet the wait for it to be off returns at once; without blind it would last
    // until the carrier dropped.
    EXPECT_TRUE(asy_carrier_wait(asy_ports[0], false));
    EXPECT_THAT(run("asystat"), HasSubstr(" [blind] "));
}

// Ten bits a byte at 9600 bits per second. The host sends the last bytes after the chip has run empty, and the
// counts are so many that, in one of them, the stop looks at the line just then. The second packet is a chain.
TEST_F(RealPort, TheStopLetsALineSendAllThatWaitsAtItsSpeed)
{
    // Ten more characters add about 10 ms, so the twelve counts spread over some 115 ms and end at
    // different points between two looks at the line.
    for (size_t count = 10'000; count < 10'120; count += 10) {
        Frame sent(count, 'x');
        // A last byte unlike the others would show up a loss or a swap at the very end, which a
        // row of equal bytes hides.
        sent.back() = 'y';
        asy_queue_send(asy_ports[0], buf_from_bytes(Frame(sent.begin(), sent.begin() + 500)));
        asy_queue_send(asy_ports[0], buf_from_bytes(Frame(sent.begin() + 500, sent.end())));
        const i64 line_time_ms = std::ssize(sent) * 10 * 1000 / 9600;
        const i64 took_ms = stop_takes_ms();
        EXPECT_GE(took_ms, line_time_ms) << count;
        EXPECT_LE(took_ms, line_time_ms + 2 * PC_TICK_MS) << count;
        EXPECT_EQ(modem.receive(sent.size()), sent);
    }
}

TEST_F(RealPort, ALineThatCtsHoldsBackHoldsTheStopForThirtySeconds)
{
    set_line(TIOCM_CTS, false);
    run("comm tty held");
    EXPECT_THAT(stop_takes_ms(), the_longest_stop);
    // The stop gave up waiting but left the text in the queue, so it goes out as soon as CTS
    // returns.
    set_line(TIOCM_CTS, true);
    EXPECT_EQ(modem.receive_text(5), "held\r");
}

// The program ends in a child of the test's own process.
TEST_F(RealPort, ExitSendsWhatWaitsAndEndsAsBeforeAlsoOnALineThatTakesNothing)
{
    run("log station.log");
    const Frame sent(3500, 'x');
    // The child works on a copy of the station, so its exit leaves the parent's line attached for
    // the second half. The pty is shared, and the parent can read what the child sent.
    EXPECT_EXIT(
        {
            asy_queue_send(asy_ports[0], buf_from_bytes(sent));
            run("exit");
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(modem.receive(sent.size()), sent);
    EXPECT_THAT(read_file("station.log"), HasSubstr(" - ZAV was stopped at "));

    // With CTS off the text cannot leave, and the exit must still end normally instead of waiting
    // for ever.
    set_line(TIOCM_CTS, false);
    EXPECT_EXIT(
        {
            run("comm tty held");
            run("exit");
        },
        testing::ExitedWithCode(0), "");
}

class Ptys : public Scenario {
protected:
    std::string machine() override { return "uart 3f8 4 pty com1\nuart 3e8 4 pty com3\n"; }

    // Counts from the attachment, since a port that is attached again begins at zero.
    static bool received(size_t port, u32 count)
    {
        return await_host([=] { return asy_ports[port].counters.rx_chars == count; });
    }
};

TEST_F(Ptys, ARingThatNobodyReadsKeepsTheFirstBytesAndCountsTheRest)
{
    run("attach asy 3f8 4 raw tty 256 256 9600");
    const SerialPeer peer = SerialPeer::open(path("com1"));
    peer.send(std::string(256, 'a') + std::string(44, 'b'));
    ASSERT_TRUE(received(0, 300));
    EXPECT_THAT(run("asystat"), HasSubstr(" 44 sw over, 256 sw hi\n"));
    // Showing the report resets the high-water mark but not the count of lost characters.
    EXPECT_THAT(run("asystat"), HasSubstr(" 44 sw over, 0 sw hi\n"));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(asy_getc(asy_ports[0]), 'a');
}

TEST_F(Ptys, CarrierIsTheOtherEndBeingOpenAndNothingIsKeptForALaterCaller)
{
    run("attach asy 3f8 4 raw tty 256 256 9600");
    for (int call = 0; call < 2; ++call) {
        // Nobody has the far end open yet, so this text must be dropped; otherwise the caller
        // would read it before "hello". In the same way "unread" must not reach the second call.
        run("comm tty unheard");
        SerialPeer peer = SerialPeer::open(path("com1"));
        EXPECT_TRUE(eventually([] { return asy_ports[0].rlsd == asy_signal::moved_on; }, 200));
        run("comm tty hello");
        EXPECT_EQ(peer.receive_text(6), "hello\r");
        run("comm tty unread");
        peer.hang_up();
        EXPECT_TRUE(await_host([] { return asy_ports[0].rlsd == asy_signal::moved_off; }));
    }
}

TEST_F(Ptys, PortsThatShareAnIrqCanBeDetachedInEitherOrder)
{
    const SerialPeer peers[] = {SerialPeer::open(path("com1")), SerialPeer::open(path("com3"))};
    const char* detach[] = {"detach first", "detach second"};
    for (const size_t leaves : {0, 1}) {
        run("attach asy 3f8 4 raw first 256 256 9600");
        // The c after the IRQ makes this port chain to the handler that was there before. Both
        // ports sit on IRQ 4, and without chaining the first would hear nothing more.
        run("attach asy 3e8 4c raw second 256 256 9600");
        peers[0].send("1");
        peers[1].send("2");
        EXPECT_TRUE(received(0, 1) && received(1, 1));

        run(detach[leaves]);
        // The port that stays must still get its interrupts, whether it was attached before or
        // after the one that left.
        peers[1 - leaves].send("3");
        EXPECT_TRUE(received(1 - leaves, 2));
        run(detach[1 - leaves]);
        // When the last port has gone, the vector must be empty and the IRQ masked again.
        EXPECT_EQ(pc_irq_get_vector(4), nullptr);
        EXPECT_FALSE(pc_irq_enabled(4));
    }
}

TEST_F(Ptys, APortWhoseIrqWasTakenWithoutChainingDoesNotHangTheStation)
{
    run("attach asy 3f8 4 raw first 256 256 9600");
    run("attach asy 3e8 4 raw second 256 256 9600");
    const SerialPeer deaf = SerialPeer::open(path("com1"));
    const SerialPeer heard = SerialPeer::open(path("com3"));
    deaf.send("1");
    // The interrupt for this byte reaches only the second port's handler, which cannot clear it.
    // Time must pass all the same, and the second port must go on receiving.
    advance(1000);
    heard.send("2");
    EXPECT_TRUE(received(1, 1));
}

// Closing our end of the pty would throw away what the far end has not read.
TEST_F(Ptys, TheStopWaitsForTheFarEndToReadWhatItWasSent)
{
    run("attach asy 3f8 4 raw tty 256 256 9600");
    const SerialPeer peer = SerialPeer::open(path("com1"));
    // Text for a line with nobody at the far end is dropped, so the carrier must be seen before
    // anything is sent.
    EXPECT_TRUE(eventually([] { return asy_ports[0].rlsd == asy_signal::moved_on; }, 200));
    run("comm tty bye");
    EXPECT_THAT(stop_takes_ms(), the_longest_stop);
    EXPECT_EQ(peer.receive_text(4), "bye\r");
    // Once the far end has read everything there is nothing to wait for, and the stop ends within
    // two ticks.
    EXPECT_LE(stop_takes_ms(), 2 * PC_TICK_MS);
}

// However many lines take nothing, the stop waits for them all at once.
TEST_F(Ptys, LinesWhoseFarEndsReadNothingHoldTheStopForThirtySecondsInAll)
{
    run("attach asy 3f8 4 raw first 256 256 57600");
    run("attach asy 3e8 4c raw second 256 256 57600");
    const SerialPeer deaf[] = {SerialPeer::open(path("com1")), SerialPeer::open(path("com3"))};
    // Each port gets 200,000 bytes. At 5760 characters a second they need over 34 s, so neither
    // line could run empty within the wait even if its far end read.
    for (asy& port : std::span(asy_ports).first(2)) {
        for (int i = 0; i < 4; ++i)
            asy_queue_send(port, buf_from_bytes(Frame(50'000, 'x')));
    }
    EXPECT_THAT(stop_takes_ms(), the_longest_stop);
    // Both counts grew, so the lines were served side by side and not one after the other.
    for (const asy& port : std::span(asy_ports).first(2))
        EXPECT_GT(port.counters.tx_chars, 10'000U);
}

}  // namespace
}  // namespace zav::test
