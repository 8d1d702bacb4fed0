// The synchronous card's driver on the card's model, with the test at the far end of both wires.

#include <sys/socket.h>
#include <sys/un.h>

#include <numeric>

#include "net/if/tsync/cmd/commands.h"
#include "net/if/tsync/dcb.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/interrupts.h"
#include "tests/ax25/radio.h"

namespace zav::test {
namespace {

using enum tsync_state;
using testing::ContainsRegex;

// Words for duplex, transfer and DMA channel, with 0 as the channel when interrupts are used.
// attach() pastes an entry into the middle of its command.
constexpr const char* MODES[] = {"hdx ints 0", "fdx ints 0", "hdx dma 1", "hdx dma 3", "fdx dma 1", "fdx dma 3"};

// A frame that asks WB4JFI to repeat it, or the same as repeated. So the station echoes whatever it has received.
Frame relayed(size_t size, bool repeated = false)
{
    // Three calls of 7 bytes and two more bytes make a header of 23, so size must be at least 23,
    // or the fill below would start past the end. The top bit that turns 61 into E1 is AX.25's
    // mark that the repeater has passed the frame on; the low bit ends the address field.
    Frame frame = call("QST", 0xE0) + call("K8MMO") + call("WB4JFI", repeated ? 0xE1 : 0x61) + hex("03 F0");
    const size_t header = frame.size();
    frame.resize(size);
    // The fill starts from the size modulo 256, so frames of different sizes also differ in
    // content: size 100 is filled with 100 to 176, and size 300 from 44 on.
    std::iota(frame.begin() + header, frame.end(), static_cast<u8>(size));
    return frame;
}

// The station at the other end of one wire. A datagram carries one frame, so the boundaries
// between frames need no marking.
class FarEnd {
public:
    FarEnd(const std::string& own, const std::string& card) : socket_(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        // bind and connect take the same arguments, so one helper serves both. copy() writes no
        // terminating zero; the zeroed rest of sun_path supplies it, for which the path must be
        // shorter than the array.
        const auto with = [this](auto operation, const std::string& path) {
            sockaddr_un address{.sun_family = AF_UNIX};
            path.copy(address.sun_path, path.size());
            EXPECT_EQ(operation(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        };
        // Binding comes first so that the socket has a name to which the card's end can send.
        with(bind, own);
        with(connect, card);
    }

    void send(const Frame& frame) const
    {
        ASSERT_EQ(write(socket_.get(), frame.data(), frame.size()), std::ssize(frame));
    }

    std::vector<Frame> take() const
    {
        std::vector<Frame> frames;
        Frame buffer(65536);
        // A read of 0 bytes is an empty frame and not the end. The loop stops at the negative
        // result that a nonblocking socket gives when nothing is waiting.
        for (ssize_t size; (size = read(socket_.get(), buffer.data(), buffer.size())) >= 0;)
            frames.emplace_back(buffer.begin(), buffer.begin() + size);
        return frames;
    }

private:
    Descriptor socket_;
};

class Tsync : public Scenario {
protected:
    std::string machine() override { return "tsync 230 a 0 wire card0 far0\ntsync 230 a 1 wire card1 far1\n"; }

    // Scenario::SetUp comes first because connecting to a card's socket fails until that socket
    // exists. The callsign is the repeater named in relayed(), and with digipeating on, a received
    // frame comes back as an echo.
    void SetUp() override
    {
        Scenario::SetUp();
        far.emplace_back("far0", "card0");
        far.emplace_back("far1", "card1");
        for (const char* line : {"ip address 192.0.2.1", "ax25 mycall wb4jfi", "ax25 digipeat on"})
            run(line);
    }

    // Without persistence, so that times are exact.
    tsync_dcb& attach(const std::string& mode, const char* rest = "300 400 9600 int", unsigned channel = 0)
    {
        // Detaching first lets a loop attach the same channel again. The reference from an earlier
        // attach must not be used after this.
        run(txt_printf("detach sy%u", channel));
        // By default the receive buffer is 300 bytes, the transmit buffer 400, the speed 9600
        // bit/s and the clock internal.
        EXPECT_EQ(run(txt_printf("attach tsync %u a 230 %s sy%u %s", channel, mode.c_str(), channel, rest)), "");
        run(txt_printf("param sy%u persist 255", channel));
        return *tsync_channels[channel];
    }

    static bool send(tsync_dcb& dcb, const Frame& frame) { return dcb.ifp->raw(*dcb.ifp, buf_from_bytes(frame)); }
    // This reads the driver's own record of what it wrote to WR5, not the state of the model.
    static bool keyed(const tsync_dcb& dcb) { return dcb.written[WR5] & WR5_RTS; }

    // Two seconds cover the way in, 250 ms of key-up and the way out for a short frame at 9600
    // bit/s. take() returns whatever has arrived since the last take, so a frame that should have
    // been dropped shows up as an extra element.
    std::vector<Frame> echo_of(const Frame& frame)
    {
        far[0].send(frame);
        advance(2000);
        return far[0].take();
    }

    static sync_modem& modem() { return pc_tsync_modem(0x230, 0); }

    std::vector<FarEnd> far;
};

TEST_F(Tsync, FramesOfEverySizeComeInAndGoOutWholeInEveryMode)
{
    // So that the buffers lie beyond the first megabyte.
    std::vector<HeapBytes> ballast(40);
    // 40 blocks of 60'000 bytes come to 2.4 MB, and they stay allocated until the test ends.
    std::ranges::generate(ballast, [] { return HeapBytes::make(60'000); });

    for (const char* mode : MODES) {
        SCOPED_TRACE(mode);
        const tsync_dcb& dcb = attach(mode);
        std::vector<Frame> expected;
        // From a bare header of 23 bytes to 298, which with two check bytes just fills the receive
        // buffer of 300. The next size up, 299, is among the faulty frames further down.
        for (const size_t size : {23, 24, 25, 26, 27, 100, 297, 298}) {
            far[0].send(relayed(size));
            expected.push_back(relayed(size, true));
        }
        advance(4000);
        EXPECT_EQ(far[0].take(), expected);
        EXPECT_EQ(dcb.state, idle);
        EXPECT_EQ(dcb.counters.underruns + dcb.counters.no_buffers, 0u);
        // The pool is back at its default of four buffers, so none was lost on the way through.
        EXPECT_EQ(if_pool_count(dcb.pool), 4u);
    }
}

TEST_F(Tsync, BothChannelsWorkAtOnceAndOneOutlivesTheOther)
{
    for (const auto& [first, second] : {std::pair("hdx dma 1", "hdx dma 3"), {"fdx dma 3", "fdx ints 0"}}) {
        // In the second round sy0 asks for DMA channel 3, which sy1 still holds from the first.
        // attach() for sy1 would free it too late, and sy0 would be refused.
        run("detach sy1");
        attach(first);
        // Half the speed for half the bytes keeps both channels busy for about the same time: 203
        // bytes at 9600 bit/s take 169 ms, and 103 at 4800 take 172 ms.
        attach(second, "300 400 4800 int", 1);
        for (int round = 0; round < 3; ++round) {
            far[0].send(relayed(200));
            far[1].send(relayed(100));
        }
        advance(3000);
        EXPECT_EQ(far[0].take(), std::vector(3, relayed(200, true)));
        EXPECT_EQ(far[1].take(), std::vector(3, relayed(100, true)));
    }
    EXPECT_EQ(run("detach sy0"), "");
    // No card answers at 240. The failed attach names the same interrupt as sy1, which must go on
    // working, as the next echo shows.
    EXPECT_EQ(run("attach tsync 0 a 240 hdx ints 0 sy0 300 400 9600"),
              "SEMBROTIX hardware unavailable or malfunctioning...\n");
    far[1].send(relayed(50));
    advance(1000);
    EXPECT_THAT(far[1].take(), ElementsAre(relayed(50, true)));
}

// 117 bytes, the check sequence and a flag are 100 ms at 9600 bit/s.
TEST_F(Tsync, KeysUpWaitsSendsAllThatIsQueuedAndUnkeysAfterTheTail)
{
    for (const char* mode : {"hdx ints 0", "hdx dma 1"}) {
        SCOPED_TRACE(mode);
        tsync_dcb& dcb = attach(mode);
        send(dcb, relayed(117));
        send(dcb, relayed(117));
        EXPECT_TRUE(keyed(dcb));
        // Counted from the first send, key-up ends at 250 ms, the frames end at 350 and 450, and
        // the tail at 650. The checks fall at 249, 349, 351, 451 and 648 ms.
        advance(249);
        EXPECT_EQ(dcb.state, tx_keyup_delay);
        advance(100);
        EXPECT_THAT(far[0].take(), IsEmpty());
        advance(2);
        EXPECT_EQ(far[0].take().size(), 1u);
        advance(100);
        EXPECT_EQ(far[0].take().size(), 1u);
        advance(197);
        EXPECT_TRUE(keyed(dcb));
        send(dcb, relayed(117));  // too late for this transmission
        // The late frame waits until the key drops at 650 ms and then gets a key-up delay of its
        // own. At 898 ms that delay is still running; the frame ends at 1000, its tail at 1200,
        // and the last check is at 1203.
        advance(250);
        EXPECT_EQ(dcb.state, tx_keyup_delay);
        advance(305);
        EXPECT_EQ(far[0].take().size(), 1u);
        EXPECT_FALSE(keyed(dcb));

        run("param sy0 txdelay 0");
        run("param sy0 txtail 0");
        send(dcb, relayed(117));
        advance(101);
        EXPECT_EQ(far[0].take().size(), 1u);
        EXPECT_FALSE(keyed(dcb));
    }
}

// On the stepped clock a process that spins would keep time from passing at all.
TEST_F(Tsync, HalfDuplexDefersToCarrierAndFullDuplexDoesNot)
{
    for (const char* mode : MODES) {
        SCOPED_TRACE(mode);
        tsync_dcb& dcb = attach(mode);
        // With check bytes and a flag, 238 bytes hold the carrier for about 201 ms. The frame is
        // all zeros and names no repeater, so no echo of it mixes with the frame sent below.
        far[0].send(Frame(238));
        advance(1);
        send(dcb, relayed(30));
        advance(195);
        // It is now 196 ms. Half duplex still waits for the carrier to end, while full duplex
        // keyed up at 1 ms and has its 250 ms delay to run.
        EXPECT_EQ(dcb.state, dcb.settings.half_duplex ? defer : tx_keyup_delay);
        advance(15);
        EXPECT_TRUE(keyed(dcb));
        advance(1000);
        EXPECT_THAT(far[0].take(), ElementsAre(relayed(30)));
    }
}

TEST_F(Tsync, PersistenceIsTriedOnceASlot)
{
    tsync_dcb& dcb = attach("hdx ints 0");
    run("param sy0 persist 0");
    run("param sy0 slottime 100");
    send(dcb, relayed(30));
    // The clock stops halfway through a slot, so that the next trial is 50 ms away.
    advance(5050);
    EXPECT_EQ(dcb.state, tx_persist);

    modem().interference = true;
    run("param sy0 persist 255");
    // Neither the new persistence nor the carrier counts before the slot ends: 5099 ms is just
    // short of the trial at 5100. That trial finds the carrier and goes back to deferring, which a
    // minute does not end.
    advance(49);
    EXPECT_EQ(dcb.state, tx_persist);
    advance(60'000);
    EXPECT_EQ(dcb.state, defer);

    run("param sy0 persist 0");
    run("param sy0 slottime 0");  // not 65536
    modem().interference = false;
    run("param sy0 persist 255");
    advance(2);
    EXPECT_TRUE(keyed(dcb));
}

TEST_F(Tsync, FaultyFramesAreCountedAndReceptionGoesOn)
{
    for (const char* mode : MODES) {
        SCOPED_TRACE(mode);
        const tsync_dcb& dcb = attach(mode);
        // The fault is set before the frame that it is to strike. A good frame follows, and its
        // echo must be the only one, so the bad frame has to vanish and reception has to recover.
        const auto survives = [this](line_fault fault, const Frame& frame) {
            modem().next_fault = fault;
            far[0].send(frame);
            EXPECT_THAT(echo_of(relayed(40)), ElementsAre(relayed(40, true)));
        };
        survives(line_fault::bad_crc, relayed(60));
        survives(line_fault::abort, relayed(60));
        survives(line_fault::overrun, relayed(60));
        // From here on the line is good and the length is wrong: one byte too many for the buffer,
        // more than two buffers full, too short for a header, and empty.
        survives(line_fault::none, relayed(299));
        survives(line_fault::none, relayed(700));
        survives(line_fault::none, Frame(7));
        survives(line_fault::none, Frame());
        EXPECT_EQ(dcb.counters.queued, 7u);

        // With DMA, a frame that is too long runs over the end of the count.
        const bool dma = dcb.settings.dma;
        // The two frames that are too long make the 2 in the last column with interrupts. With DMA
        // they join the first column instead, 1 + 2 = 3.
        EXPECT_THAT(run("tsydump 0"), HasSubstr(dma ? "Truncnt\n       3           1           1           0\n"
                                                    : "Truncnt\n       1           1           1           2\n"));
        EXPECT_THAT(run("tsync_stat"), ContainsRegex(txt_printf("\n    0 +[0-9]+ +[0-9]+ +%d +4 ", dma ? 4 : 2)));
    }
}

TEST_F(Tsync, LosingCtsEndsTheFrameAndTheNextWaitsForIt)
{
    for (const char* mode : MODES) {
        SCOPED_TRACE(mode);
        tsync_dcb& dcb = attach(mode);
        send(dcb, relayed(117));
        send(dcb, relayed(50));
        // At 300 ms the first frame is halfway out, as it runs from 250 to 350 ms. It is lost and
        // not sent again; the second is held until CTS returns.
        advance(300);
        modem().clear_to_send = false;
        advance(1000);
        EXPECT_THAT(far[0].take(), IsEmpty());
        modem().clear_to_send = true;
        advance(1000);
        EXPECT_THAT(far[0].take(), ElementsAre(relayed(50)));

        // With nothing behind it, the frame is freed while it could still be read by DMA.
        send(dcb, relayed(117));
        advance(300);
        modem().clear_to_send = false;
        advance(10);
        modem().clear_to_send = true;
        EXPECT_THAT(echo_of(relayed(40)), ElementsAre(relayed(40, true)));
        // One loss of CTS is counted for each of the two frames cut short, and the channel has
        // come back to rest.
        EXPECT_THAT(run("tsydump 0"), ContainsRegex("\n +4 +[0-9]+ +2 .* IDLE\n CTSlost: 2\n"));
    }
}

TEST_F(Tsync, CarrierThatEndsDuringAFrameLeavesItsDmaChannelAlone)
{
    tsync_dcb& dcb = attach("hdx dma 1");
    send(dcb, relayed(117));
    modem().interference = true;
    advance(300);
    // In half duplex one DMA channel serves both directions. The carrier ends while the channel is
    // feeding the transmitter, so setting it up for reception at this moment would spoil the
    // frame.
    modem().interference = false;
    advance(1000);
    EXPECT_THAT(far[0].take(), ElementsAre(relayed(117)));
}

TEST_F(Tsync, DmaNeverCrossesAPage)
{
    // 32512 is the largest buffer accepted with DMA; 32513 is refused in AttachRefuses. The last
    // word asks for a pool of eight buffers in place of four.
    tsync_dcb& dcb = attach("fdx dma 1", "32512 32512 9600 ext ext nrz 192.0.2.9 8");
    EXPECT_EQ(if_pool_count(dcb.pool), 8u);
    EXPECT_EQ(dcb.ifp->address, 0xC0000209);
    const std::string before = resources();

    // Four frames come to 76'000 bytes, more than a DMA page of 65'536, so while all are queued
    // they cannot lie within one page.
    for (int round = 0; round < 4; ++round)
        send(dcb, relayed(19'000));
    advance(4000);
    // Compared inside EXPECT_TRUE, a mismatch does not print tens of thousands of bytes.
    EXPECT_TRUE(far[0].take() == std::vector(4, relayed(19'000)));
    EXPECT_EQ(resources(), before);

    for (int round = 0; round < 4; ++round)
        EXPECT_TRUE(echo_of(relayed(19'000)) == std::vector(1, relayed(19'000, true)));

    // A frame that no buffer can hold within a page is refused before it costs memory.
    const u32 heap = mem_stats.heap_size;
    EXPECT_FALSE(send(dcb, relayed(65'000)));
    EXPECT_EQ(mem_stats.heap_size, heap);
}

TEST_F(Tsync, WithoutMemoryFramesAreDroppedAndThePoolIsRefilledLater)
{
    tsync_dcb& dcb = attach("hdx ints 0");
    // Parameter 50 is the number of buffers that the pool is kept at. At 0 the four present are
    // not replaced once used, so the fifth frame finds none.
    run("param sy0 50 0");
    for (int frame = 0; frame < 5; ++frame)
        far[0].send(Frame(20));
    advance(1000);
    EXPECT_EQ(dcb.counters.no_buffers, 1u);

    std::vector<HeapBytes> hoard;
    // The sizes go 60'000, 30'000 and so on down to 468, each repeated until it fails, so that
    // large gaps are filled first and then the smaller ones between them.
    for (size_t size = 60'000; size >= 300; size /= 2) {
        while (HeapBytes block = HeapBytes::make(size))
            hoard.push_back(std::move(block));
    }
    dcb.ifp->ioctl(*dcb.ifp, static_cast<if_param>(50), 6);
    advance(1000);
    EXPECT_LT(if_pool_count(dcb.pool), 6u);
    hoard.clear();
    // Nothing arrives in this time, so the refill has to come from the driver's own retry and not
    // from a received frame.
    advance(200);
    EXPECT_EQ(if_pool_count(dcb.pool), 6u);
}

TEST_F(Tsync, AQueueThatCannotLeaveDoesNotTakeAllMemory)
{
    tsync_dcb& dcb = attach("hdx ints 0");
    modem().interference = true;
    settle();
    // The carrier keeps the queue from leaving, so this loop ends only when the driver refuses a
    // frame. It has to do so while there is still memory for others.
    while (send(dcb, Frame(8000))) {
    }
    EXPECT_FALSE(mem_short(100'000));
}

TEST_F(Tsync, DetachingAtAnyMomentLeavesNothingBehind)
{
    run("detach sy0");
    const std::string before = resources();
    for (int round = 0; round < 100; ++round) {
        tsync_dcb& dcb = attach(MODES[round % std::size(MODES)]);
        send(dcb, relayed(100));
        send(dcb, relayed(100));
        // The moment of detaching moves by 7 ms a round, up to 693 ms, and so passes through
        // key-up, both frames and the tail. The mode changes from round to round as well.
        advance(round * 4);
        far[0].send(Frame(200));
        advance(round * 3);
        EXPECT_EQ(run("detach sy0"), "");
        far[0].take();
    }
    // This gives any timer left over from a detached channel time to run and do harm.
    advance(1000);
    EXPECT_EQ(resources(), before);
    EXPECT_EQ(pc_irq_get_vector(10), nullptr);
    EXPECT_FALSE(pc_irq_enabled(10));

    far[0].send(relayed(30));  // while nobody listens
    attach("hdx ints 0");
    // The frame sent while the channel was detached must not be echoed now, so there is one
    // element and not two.
    EXPECT_THAT(echo_of(relayed(40)), ElementsAre(relayed(40, true)));
}

TEST_F(Tsync, AnIrqThatAnotherHandlerHasTakenDoesNotStopTheStation)
{
    tsync_dcb& dcb = attach("hdx ints 0");
    const irq_handler own = pc_irq_get_vector(10);
    pc_irq_set_vector(10, pc_eoi);
    send(dcb, relayed(30));
    advance(1000);
    pc_irq_set_vector(10, own);
    advance(1000);
    EXPECT_THAT(far[0].take(), ElementsAre(relayed(30)));
}

TEST_F(Tsync, AttachRefuses)
{
    attach("hdx dma 1", "300 400 1200", 1);
    const std::string before = resources();
    const std::string error = "tsync_attach error: ";
    // Vector and base are read as hexadecimal, so vector 10 means 16. Upper case passes but
    // shortened words do not. Full duplex needs both DMA channels, which is why fdx dma 3 collides
    // with sy1 on channel 1.
    const std::pair<const char*, std::string> cases[] = {
        {"2 a 230 hdx ints 0 x 300 400 1200", error + "Channel number 2 out of range!\n"},
        {"1 a 230 hdx ints 0 x 300 400 1200", error + "Channel 1 already attached; interface is sy1\n"},
        {"0 a 230 hdx ints 0 sy1 300 400 1200", "Interface sy1 already exists \n"},
        {"0 10 230 hdx ints 0 x 300 400 1200", "Illegal vector specified: 10\n"},
        {"0 a ff hdx ints 0 x 300 400 1200", "Illegal iobase specified: ff\n"},
        {"0 a 230 h ints 0 x 300 400 1200", error + "Specified h instead of \"hdx\" or \"fdx\" for interface x\n"},
        {"0 a 230 HDX i 0 x 300 400 1200", error + "Specified i instead of \"dma\" or \"ints\" for interface x\n"},
        {"0 a 230 hdx dma 2 x 300 400 1200", error + "Specified dma channel: 2 instead of 1 or 3 for interface x\n"},
        {"0 a 230 hdx dma 1 x 300 400 1200", error + "dma channel in use by interface sy1\n"},
        {"0 a 230 fdx dma 3 x 300 400 1200", error + "dma channel in use by interface sy1\n"},
        {"0 a 230 hdx ints 0 x 0 400 1200", error + "Receive buffer size error 0, interface x\n"},
        {"0 a 230 hdx ints 0 x 300 72 1200", error + "Transmit buffer size error 72, interface x\n"},
        {"0 a 230 hdx ints 0 x 300 400 0", error + "Speed error 0, interface x\n"},
        {"0 a 230 hdx ints 0 x 300 400 65536 int", error + "Speed error 65536, interface x\n"},
        {"0 a 230 hdx ints 0 x 300 400 1200 ext ext nrz 0.0.0.0", "IP address field missing, and ip address not set\n"},
        {"0 a 230 hdx ints 0 x 65535 400 1200", error + "no memory for receive buffer, size ffff bytes, interface x\n"},
        {"0 a 230 hdx dma 3 x 32513 400 1200", error + "Receive buffer size error 32513, interface x\n"},
        {"0 a 230 hdx dma 3 x 300 65535 1200", error + "Transmit buffer size error 65535, interface x\n"},
    };
    for (const auto& [words, complaint] : cases)
        EXPECT_EQ(run(std::string("attach tsync ") + words), complaint);
    // A complete command has eleven words counting the leading "tsync", so ten is one too few.
    EXPECT_EQ(tsync_attach(std::vector<std::string>(10)), 1);
    EXPECT_THAT(screen(), StartsWith("tsync_attach: too few arguments (10) \ntsync <chan>"));
    EXPECT_EQ(resources(), before);

    run("detach sy1");
    const std::string empty = resources();
    // The card is found missing even though the words are in order, and whatever was claimed by
    // then must be given back.
    EXPECT_EQ(run("attach tsync 0 a 240 hdx dma 1 x 300 400 1200"),
              "SEMBROTIX hardware unavailable or malfunctioning...\n");
    EXPECT_EQ(resources(), empty);
    EXPECT_THAT(run("tsync_stat"), EndsWith("2.1\n\n\nChannel 0 is UN-attached\nChannel 1 is UN-attached\n"));
    EXPECT_THAT(run("tsydump 7"), EndsWith("Internals\n\nChannel 7: is UN-attached!\n\n"));
}

TEST_F(Tsync, TheChipIsProgrammedAsTheOperatorAsked)
{
    const struct {
        const char* mode;
        const char* rest;
        const char* registers;  // WR1 to WR15
    } cases[] = {
        {"hdx ints 0", "300 400 1200 int ext", "13 00 f9 20 60 00 7e 00 0e 84 16 fe 09 03 28"},
        {"hdx dma 1", "300 400 1200 ext int nrzi", "f9 00 f9 20 60 00 7e 00 0e a4 4a fe 09 07 28"},
        {"hdx ints 0", "300 400 1200 int int", "13 00 f9 20 60 00 7e 00 0e a4 7f 4e 00 03 28"},
        {"hdx ints 0", "300 400 56000 int int", "13 00 f9 20 60 00 7e 00 0e a4 7f 00 00 03 28"},
        {"fdx dma 3", "300 400 1200", "f9 00 f9 20 60 00 7e 00 0e 84 0a 00 00 04 28"},
    };
    for (const auto& one : cases) {
        attach(one.mode, one.rest);
        // Splitting and joining turns the dump's columns and line breaks into single blanks, so
        // that one string can match the whole row of registers.
        EXPECT_THAT(txt_join(txt_split(run("tsydump 0"))), HasSubstr(one.registers)) << one.rest;
    }
    // Full duplex on channel 3 receives there and sends on channel 1. 82, 07 and 06 are the PC's
    // page, count and address ports for channel 3, and 83, 03 and 02 those for channel 1.
    EXPECT_THAT(run("tsydump 0"), ContainsRegex("rx_addr_reg\n +03 +1d +82 +07 +06\n.*\n +01 +1d +83 +03 +02\n\n$"));
    // The MTU is the transmit buffer less 72 bytes, 400 - 72 = 328, which is also why a transmit
    // buffer of 72 is refused.
    EXPECT_EQ(tsync_channels[0]->ifp->mtu, 328);
    // The value is kept in eight bits: 300 - 256 = 44.
    EXPECT_EQ(run("param sy0 persist 300"), "Persist: 44\n");
    EXPECT_EQ(run("param sy0"), "TxDelay: 250\nPersist: 44\nSlotTime: 10\nTxTail: 200\n");
}

}  // namespace
}  // namespace zav::test
