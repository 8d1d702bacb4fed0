#include "tests/support/deaf_caller.h"

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"

namespace zav::test {
namespace {

constexpr u32 LOOPBACK = 0x7f000001;
// The station's timers run in ticks of 55 ms.
constexpr i64 A_LITTLE_MS = 100;
constexpr i64 A_LITTLE_MORE_MS = 400;
// Far more than the windows and queues of both ends hold.
constexpr size_t MOST_SENT = 100'000;

}  // namespace

DeafCaller::DeafCaller(u16 port) : socket_(sock_create(sock_family::internet, sock_kind::stream))
{
    EXPECT_TRUE(sock_connect(socket_, ipsock{LOOPBACK, port}));
    socket_->noblock = true;
}

std::string DeafCaller::say(std::string_view line)
{
    EXPECT_TRUE(sock_send_data(socket_, as_bytes(std::string(line) + "\r\n")));
    return take();
}

void DeafCaller::flood(std::string_view text)
{
    size_t sent = 0;
    for (; sent < MOST_SENT && sock_send_data(socket_, as_bytes(text)); ++sent)
        Scenario::settle();
    EXPECT_EQ(sock_errno, SOCK_WOULD_BLOCK);
    EXPECT_LT(sent, MOST_SENT) << "the station took all of it";
    Scenario::settle();
}

std::string DeafCaller::take()
{
    Scenario::settle();
    return sock_recv_data(socket_, SIZE_MAX).value_or("");
}

bool DeafCaller::connected() const
{
    return sock_qlen(socket_, sock_direction::input) >= 0;
}

bool DeafCaller::was_reset() const
{
    const char* reason = sock_reason_text(socket_);
    return reason && std::string_view(reason) == "Reset/Refused";
}

void DeafCaller::hang_up()
{
    sock_shutdown(socket_, sock_how::both);
    socket_.reset();
    Scenario::settle();
}

void expect_only_the_reader_kept(const Flooder& deaf, const Flooder& reader, i64 limit_ms)
{
    DeafCaller deaf_caller = deaf.arrive();
    DeafCaller reading_caller = reader.arrive();
    deaf_caller.flood(deaf.command);
    reading_caller.flood(reader.command);

    Scenario::advance(limit_ms - A_LITTLE_MS);
    EXPECT_TRUE(deaf_caller.connected());
    EXPECT_THAT(reading_caller.take(), Not(IsEmpty()));
    Scenario::advance(A_LITTLE_MORE_MS);
    EXPECT_TRUE(deaf_caller.was_reset());
    // Each time just before the limit, counted from his last.
    Scenario::advance(limit_ms - A_LITTLE_MS - A_LITTLE_MORE_MS);
    EXPECT_THAT(reading_caller.take(), Not(IsEmpty()));
    Scenario::advance(limit_ms - A_LITTLE_MS);
    EXPECT_THAT(reading_caller.take(), Not(IsEmpty()));
    EXPECT_TRUE(reading_caller.connected());
    reading_caller.hang_up();
}

}  // namespace zav::test
