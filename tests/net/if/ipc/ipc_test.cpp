#include "kernel/text.h"
#include "platform/device.h"
#include "platform/memory.h"
#include "tests/support/link.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

// The test plays the daughter card's processor, and knows the window only by these offsets.
constexpr size_t DC_ALIVE = 1, PC_ALIVE = 2, MARKER_TO_DC = 5167, MARKER_TO_PC = 10329;
constexpr size_t SLOTS_TO_DC = 7748, SLOTS_TO_PC = 12910, SLOT = 516;

struct Doorbell final : Device {
    bool service() override { return false; }
    bool interrupting() const override { return ringing; }
    void port_out(u16, u8 value) override { ringing &= value != 13; }
    bool ringing = false;
};

class SwitchChannel : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        bell = &static_cast<Doorbell&>(pc_device_plug(std::make_unique<Doorbell>()));
        bell->irq = 7;
        pc_ports_claim(*bell, 0x238, 1);
        window[DC_ALIVE] = 1;
        run("ip address 192.0.2.1");
        ASSERT_EQ(run("attach ipc 7 DC sw ipc"), "");
        run("route add default sw");
    }

    void ring()
    {
        bell->ringing = true;
        settle();
    }

    void put(size_t slot, const Frame& frame, std::optional<size_t> length = {})
    {
        std::ranges::copy(Frame{1} + be16(length.value_or(frame.size())) + frame, &window[SLOTS_TO_PC + slot * SLOT]);
    }

    Frame take(size_t slot)
    {
        const u8* at = &window[SLOTS_TO_DC + slot * SLOT];
        return std::exchange(window[SLOTS_TO_DC + slot * SLOT], 0) ? Frame(at + 3, at + 3 + (at[1] << 8 | at[2]))
                                                                   : Frame();
    }

    static bool send(const Frame& frame)
    {
        iface& sw = *if_find_by_name("sw");
        return sw.raw(sw, buf_from_bytes(frame));
    }

    // Name, RxPacks, RxNoBufs, TxPacks and TxFlush.
    std::string counters()
    {
        const std::vector<std::string> row = txt_split(txt_split(run("ipcstat"), "\n").at(3));
        return txt_join(std::span(row).first(5));
    }

    MutableBytes window = pc_adapter_memory(0xD000'0000);
    Doorbell* bell = nullptr;
    const Frame echo_request = icmp_datagram({}, 8, 0, 1, pattern(100));
};

TEST_F(SwitchChannel, CarriesDatagramsThroughTheSlotsAndStartsAfreshWithThePeer)
{
    EXPECT_EQ(window[PC_ALIVE], 1);
    EXPECT_EQ(window[MARKER_TO_DC], 0xFF);
    for (size_t i = 0; i < 7; ++i) {
        put(i % 5, echo_request);
        ring();
        EXPECT_EQ(slice(take(i % 5), 28), pattern(100)) << i;
    }
    window[MARKER_TO_PC] = 0xFF;
    ring();
    put(0, echo_request);
    ring();
    EXPECT_EQ(slice(take(0), 28), pattern(100));
    EXPECT_EQ(counters(), "sw/DC 8 0 8 0");
}

TEST_F(SwitchChannel, SurvivesLengthsBeyondASlotAndAnEmptyPool)
{
    put(0, echo_request, 0xFFFF);
    put(1, echo_request);
    send(pattern(600));
    ring();
    EXPECT_EQ(slice(take(0), 28), pattern(100));

    run("detach sw");
    run("attach ipc 7 dc sw ipc d000:0000 568 32 2");
    for (size_t slot = 0; slot < 5; ++slot)
        put(slot, {0});
    ring();
    EXPECT_EQ(counters(), "sw/DC 5 3 0 0");
}

TEST_F(SwitchChannel, DropsTheOldestOfAFullQueueAndRefusesADeadPeer)
{
    run("param sw 51 4");
    for (u8 number = 0; number < 10; ++number)
        EXPECT_TRUE(send({number}));
    for (size_t slot = 0; slot < 5; ++slot)
        take(slot);
    ring();
    EXPECT_EQ(take(0) + take(1) + take(2) + take(3), (Frame{7, 8, 9}));

    window[DC_ALIVE] = 0;
    EXPECT_FALSE(send({0}));
    EXPECT_EQ(counters(), "sw/DC 0 0 8 2");
}

TEST_F(SwitchChannel, RefusalsAndAHundredAttachmentsLeaveNothingBehind)
{
    const std::string before = resources();
    const char* refusals[][2] = {
        {"7 pc x ipc", "ipc_attach err: processor id pc is LOCAL!!!"},
        {"7 mc sw ipc", "Interface sw already exists "},
        {"7 mc x ipc b000:0000", "Bad IPC base address specified: b0000000\n"},
        {"7 mc x ipc d000:0000 0", "Illegal Control Port address specified: 0\n"},
        {"7 dc x ipc", "ipc_attach error: IPC channel already attached; interface is sw\n"},
    };
    for (const auto& [words, complaint] : refusals)
        EXPECT_THAT(run(std::string("attach ipc ") + words), StartsWith(complaint));
    EXPECT_EQ(run("attach ipc 7 mc i0 foo"), "Illegal mode specification: foo\n");
    EXPECT_FALSE(if_find_by_name("i0"));
    for (int round = 0; round < 100; ++round)
        for (const char* line : {"attach ipc 7 mc x ax25", "detach x"})
            EXPECT_EQ(run(line), "");
    EXPECT_EQ(resources(), before);

    run("detach sw");
    EXPECT_EQ(window[PC_ALIVE], 0);
    EXPECT_EQ(run("attach ipc 10 mc x ipc"), "ipc_attach err:IRQ 16 out of range\n");
}

}  // namespace
}  // namespace zav::test
