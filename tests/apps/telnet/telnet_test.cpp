#include "console/interpreter.h"
#include "net/transport/sock/io.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

using namespace std::string_literals;

constexpr u32 LOOPBACK = 0x7F000001;
constexpr const char* TO_CONSOLE = "\x1d";

// The test is the far end, on a socket of the station's own.
class Telnet : public Scenario {
protected:
    void connect(const char* command = "telnet 127.0.0.1")
    {
        far = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_bind(far, ipsock{0, 23}) && sock_listen(far, false));
        ASSERT_THAT(run(command), HasSubstr("Telnet session 1 connected to "));
        sock_accept(far);
    }

    void call_ttylink()
    {
        far = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_connect(far, ipsock{LOOPBACK, 87}));
    }

    // What the station has sent, once it has had time to.
    std::string heard() const
    {
        advance(2000);
        return sock_qlen(far, sock_direction::input) > 0 ? sock_recv_data(far, 4096).value() : "";
    }

    std::string answer_to(std::string_view bytes) const
    {
        sock_send_data(far, as_bytes(bytes));
        return heard();
    }

    OwnedSocket far;
};

// Only what changes an option's state is answered (RFC 854): an unknown option is never on, so its refusal is not.
TEST_F(Telnet, AnswersEachOptionOnceAndRefusesTheUnknown)
{
    connect();
    const std::pair<const char*, const char*> dialogue[] = {
        {"ff fb 01", "ff fd 01"}, {"ff fb 01", ""},         {"ff fb 03", "ff fd 03"}, {"ff fb 00", "ff fd 00"},
        {"ff fb 18", "ff fe 18"}, {"ff fc 18", ""},         {"ff fb 05", "ff fe 05"}, {"ff fc 05", ""},
        {"ff fc 01", "ff fe 01"}, {"ff fc 01", ""},         {"ff fc 1f", ""},         {"ff fd 03", "ff fb 03"},
        {"ff fd 03", ""},         {"ff fd 01", "ff fc 01"}, {"ff fe 03", "ff fc 03"}, {"ff fe 03", ""},
        {"ff fd 18", "ff fc 18"}, {"ff fe 18", ""},         {"ff fe ff", ""},         {"ff fd 0d", "ff fc 0d"},
        {"ff fd 0a", "ff fc 0a"},
    };
    for (const auto& [asked, answered] : dialogue)
        EXPECT_EQ(answer_to(as_text(hex(asked))), as_text(hex(answered))) << asked;
    EXPECT_EQ(screen(), "");
}

TEST_F(Telnet, ShowsSevenBitsUnlessTheFarEndIsBinary)
{
    connect();
    console_run_line("record " + path("log"), session_current);
    answer_to("\xc1\xff\xff\xff\xf1z\r\n\xff\xfb\0\xc1\r\n"s);
    type("typed\n");
    console_run_line("record off", session_current);
    EXPECT_EQ(read_file("log"), "A\xffz\n\xc1\ntyped\n");
}

TEST_F(Telnet, AByte255IsSentTwice)
{
    write_file("upload", "u\xffv\n");
    connect();
    type("a\xff"
         "b\r");
    EXPECT_EQ(heard(), "a\xff\xff"
                       "b\r\n");
    console_run_line("upload " + path("upload"), session_current);
    EXPECT_EQ(heard(), "u\xff\xffv\r\n");
    answer_to("\xff\xfb\x01");
    type("\xff");
    EXPECT_EQ(heard(), "\xff\xff");
}

TEST_F(Telnet, RemoteEchoSwitchesBetweenLinesAndKeys)
{
    run("eol null");
    connect();
    type("ab");
    EXPECT_EQ(heard(), "");
    type("\r");
    EXPECT_EQ(heard(), "ab\r\n");
    EXPECT_EQ(screen(), "ab\n");

    answer_to("\xff\xfb\x01");
    type("c");
    EXPECT_EQ(heard(), "c");
    type("\r");
    EXPECT_EQ(heard(), "\r\0"s);
    EXPECT_EQ(screen(), "");

    answer_to("\xff\xfc\x01");
    type("d\r");
    EXPECT_EQ(heard(), "d\r\n");
    EXPECT_EQ(screen(), "d\n");
}

TEST_F(Telnet, EchoCanBeRefused)
{
    EXPECT_EQ(run("echo"), "Accept\n");
    run("echo refuse");
    EXPECT_EQ(run("echo x"), "");
    EXPECT_EQ(run("echo"), "Refuse\n");
    EXPECT_EQ(run("eol x"), "Usage: eol [standard|null]\n");
    run("ip address 127.0.0.1");
    connect("bbs");
    EXPECT_EQ(answer_to("\xff\xfb\x01"), "\xff\xfe\x01");
    type("x");
    EXPECT_EQ(screen(), "x");
}

TEST_F(Telnet, EveryEndIsExplainedAndLeavesNothingBehind)
{
    const auto expect_end = [this](const std::string& shown, const char* explanation) {
        EXPECT_THAT(shown, HasSubstr(explanation));
        EXPECT_THAT(shown, EndsWith("\nHit enter to continue"));
        type("\n");
        EXPECT_EQ(session_current, session_console);
        far.reset();
        advance(300'000);
        screen();
    };
    expect_end(run("telnet nowhere"), "Resolving nowhere... Unknown host nowhere\n");
    const std::string before = resources();
    expect_end(run("bbs"), "Unknown host Local BBS\n");
    expect_end(run("ttylink 127.0.0.1 9"),
               "Trying 127.0.0.1:discard...\nTelnet session 1 failed: Reset/Refused errno 9\n");

    connect();
    answer_to("\xff\xfb");
    sock_shutdown(far, sock_how::sending);
    expect_end(screen(), "Telnet session 1 closed: EOF\n");

    connect();
    console_run_line("reset 1");
    expect_end(screen(), "Telnet session 1 closed: Reset/Refused\n");
    EXPECT_EQ(resources(), before);
}

TEST_F(Telnet, ACallerIsGreetedAndReachesTheOperator)
{
    run("hostname club");
    run("motd \"Net at eight\"");
    run("start ttylink");
    call_ttylink();
    EXPECT_EQ(heard(), "Welcome to TTY-Link at club - The system is attended.\r\nNet at eight\r\n");
    EXPECT_THAT(screen(), HasSubstr("Incoming Telnet session 1 from 127.0.0.1:"));
    EXPECT_TRUE(session_current->split);

    answer_to("hello\r\n");
    EXPECT_THAT(screen(), HasSubstr("hello\n"));
    type("hi\n");
    EXPECT_EQ(heard(), "hi\r\n");

    far.reset();
    EXPECT_THAT(screen(), HasSubstr("Telnet session 1 closed: EOF\n"));
    type("\n");
    EXPECT_EQ(session_current, session_console);
}

TEST_F(Telnet, CallersAreTurnedAwayWithTheReason)
{
    const auto expect_refusal = [this](const char* reason) {
        call_ttylink();
        EXPECT_EQ(heard(), reason);
        EXPECT_EQ(sock_get_byte(far), std::nullopt);
    };
    run("start ttylink");
    run("attended off");
    expect_refusal("The system is unattended.\r\n");
    run("attended on");

    const i32 threshold = std::exchange(mem_threshold, static_cast<i32>(mem_avail()) - 7000);
    expect_refusal("System is overloaded; try again later\r\n");
    mem_threshold = threshold;

    for (size_t i = 1; i < SESSION_COUNT; ++i)
        run("bbs");
    type(TO_CONSOLE);
    expect_refusal("Too many sessions\r\n");
    EXPECT_EQ(run("telnet 127.0.0.1"), "Too many sessions\n");
}

}  // namespace
}  // namespace zav::test
