// The times after which the server gives up a client that has stopped, on the stepped clock. The timers run in
// ticks of 55 ms, so five minutes run out between 300.0 and 300.1 s.
#include "apps/ftp/protocol.h"
#include "net/transport/sock/text.h"
#include "tests/apps/ftp/fixture.h"
#include "tests/support/deaf_caller.h"

namespace zav::test {
namespace {

constexpr i64 JUST_BEFORE_MS = 299'900;
constexpr i64 AND_A_LITTLE_MORE_MS = 400;

class FtpTimeouts : public FtpScenario {
protected:
    void SetUp() override
    {
        FtpScenario::SetUp();
        write_file("pub/big", std::string(100'000, 'x'));  // far more than the windows hold
        idle = resources();
        open_control();
    }

    void open_control()
    {
        control = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_connect(control, ipsock{LOCALHOST, FTP_CONTROL_PORT}));
        ASSERT_THAT(reply(), StartsWith("220 "));
        ASSERT_EQ(command("USER joe"), "331 Enter PASS command");
        ASSERT_EQ(command("PASS Secret"), "230 Logged in");
    }

    std::string reply() { return next_line(control); }

    std::string command(std::string_view line)
    {
        sock_send_data(control, as_bytes(std::string(line) + "\r\n"));
        return reply();
    }

    // The data connection of a transfer that has begun. This end reads or sends only what the test asks for.
    OwnedSocket begin(const std::string& transfer)
    {
        const u16 port = 4 * 256 + ++transfers;
        OwnedSocket data = listen_on(port);
        EXPECT_EQ(command("PORT 127,0,0,1,4," + std::to_string(transfers)), "200 Port command okay");
        EXPECT_THAT(command(transfer), StartsWith("150 "));
        EXPECT_TRUE(sock_accept(data));
        return data;
    }

    // Nothing has come from the server in that time.
    bool quiet_for(i64 ms)
    {
        advance(ms);
        return sock_qlen(control, sock_direction::input) == 0;
    }

    static bool was_reset(const Socket& data)
    {
        const char* reason = sock_reason_text(data);
        return reason && std::string_view(reason) == "Reset/Refused";
    }

    std::string idle;
    OwnedSocket control;
    u16 transfers = 0;
};

TEST_F(FtpTimeouts, AControlConnectionIdleForFiveMinutesIsClosed)
{
    advance(200'000);
    EXPECT_EQ(command("PWD"), "257 \"" + path("pub") + "\" is current directory");  // which starts the time again
    EXPECT_TRUE(quiet_for(JUST_BEFORE_MS));
    EXPECT_FALSE(quiet_for(AND_A_LITTLE_MORE_MS));
    EXPECT_EQ(reply(), "421 Timeout");
    EXPECT_EQ(sock_get_byte(control), std::nullopt);
    control.reset();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpTimeouts, OnlyTheCallerWhoseTimeRanOutIsToldSo)
{
    advance(250'000);
    const OwnedSocket other = std::exchange(control, {});
    open_control();
    advance(50'500);
    EXPECT_EQ(next_line(other), "421 Timeout");
    sock_shutdown(control, sock_how::sending);
    EXPECT_EQ(reply(), "(end)");
}

TEST_F(FtpTimeouts, ACallerWhoTakesNoReplyForFiveMinutesIsReset)
{
    const auto logged_in = [] {
        DeafCaller caller(FTP_CONTROL_PORT);
        caller.say("USER joe");
        caller.say("PASS Secret");
        return caller;
    };
    expect_only_the_reader_kept({logged_in, "NOOP\r\n"}, {logged_in, "NOOP\r\n"}, 5 * 60'000);
    control.reset();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpTimeouts, NeitherTimeRunsOutWhileDataMoves)
{
    OwnedSocket data = begin("STOR slow");
    for (int piece = 0; piece < 3; ++piece) {
        EXPECT_TRUE(quiet_for(200'000));
        sock_send_data(data, as_bytes("piece\r\n"));
    }
    data.reset();
    EXPECT_EQ(reply(), "226 File received OK");
    EXPECT_EQ(read_file("pub/slow"), "piece\npiece\npiece\n");
    EXPECT_TRUE(quiet_for(JUST_BEFORE_MS));
    EXPECT_FALSE(quiet_for(AND_A_LITTLE_MORE_MS));
    EXPECT_EQ(reply(), "421 Timeout");
}

TEST_F(FtpTimeouts, ATransferThatMovesNothingForFiveMinutesIsGivenUp)
{
    for (const char* transfer : {"RETR big", "STOR new"}) {
        const OwnedSocket data = begin(transfer);  // and never read
        if (std::string_view(transfer).starts_with("STOR"))
            sock_send_data(data, as_bytes("begun\r\n"));
        EXPECT_TRUE(quiet_for(JUST_BEFORE_MS)) << transfer;
        EXPECT_FALSE(quiet_for(AND_A_LITTLE_MORE_MS)) << transfer;
        EXPECT_EQ(reply(), "426 Data connection timed out") << transfer;
        settle();
        EXPECT_TRUE(was_reset(data)) << transfer;
    }
    EXPECT_EQ(read_file("pub/new"), "begun\n");
    EXPECT_EQ(command("PWD"), "257 \"" + path("pub") + "\" is current directory");
    control.reset();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpTimeouts, TheDataConnectionEndsAtOnceWithTheControlConnection)
{
    for (const bool reset : {false, true}) {
        for (const char* transfer : {"RETR big", "STOR new"}) {
            if (!control)
                open_control();
            const OwnedSocket data = begin(transfer);
            if (std::string_view(transfer).starts_with("STOR"))
                sock_send_data(data, as_bytes("begun\r\n"));
            settle();
            if (reset)
                sock_shutdown(control, sock_how::both);
            control.reset();
            settle();
            EXPECT_TRUE(was_reset(data)) << transfer << reset;
        }
    }
    EXPECT_EQ(read_file("pub/new"), "begun\n");
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpTimeouts, WhatComesOnTheControlConnectionDuringATransferWaitsForItsEnd)
{
    OwnedSocket data = listen_on(4 * 256);
    EXPECT_EQ(command("PORT 127,0,0,1,4,0"), "200 Port command okay");
    sock_send_data(control, as_bytes("STOR new\r"));  // its LF comes later
    EXPECT_THAT(reply(), StartsWith("150 "));
    ASSERT_TRUE(sock_accept(data));
    sock_send_data(control, as_bytes("\nPWD\r\n"));
    settle();
    sock_send_data(data, as_bytes("x\r\n"));
    data.reset();
    EXPECT_EQ(reply(), "226 File received OK");
    EXPECT_EQ(reply(), "257 \"" + path("pub") + "\" is current directory");
    EXPECT_TRUE(quiet_for(1000));
}

}  // namespace
}  // namespace zav::test
