/*
 * Exercises sockets inside the station: a connected local pair for buffering, line ends, blocking
 * and closing, the table of sockets, the choice of temporary ports, and the texts of addresses.
 * Where a pair is used, one end is written and the other read, and arrived looks at what has come
 * through without waiting. Processes and alarms stand in where a call would otherwise block the
 * test.
 */
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class LocalSockets : public Scenario {
protected:
    // Assigning the new pair closes whatever near and far held before.
    void connect(sock_kind kind = sock_kind::stream) { std::tie(near, far) = sock_pair_create(kind).value(); }

    // The length is asked first because a read from an empty socket would wait. A datagram socket
    // gives one datagram a call.
    std::string arrived() { return sock_qlen(far, sock_direction::input) > 0 ? *sock_recv_data(far, SIZE_MAX) : ""; }

    OwnedSocket near;
    OwnedSocket far;
};

TEST_F(LocalSockets, TheLowestRecordIsTakenAndAStaleHandleNeverReachesItsSuccessor)
{
    std::vector<OwnedSocket> all;
    // The empty handle that ends the loop is stored as well, so all.size() is one more than the
    // number of sockets made.
    while (all.emplace_back(sock_create(sock_family::local, sock_kind::stream))) {
    }
    EXPECT_EQ(sock_errno, SOCK_NONE_FREE);
    EXPECT_EQ(all.size(), SOCK_DEFAULT_COUNT - 1);

    const Socket stale = all[3].get();
    sock_close(stale);
    const OwnedSocket successor = sock_create(sock_family::local, sock_kind::stream);
    EXPECT_EQ(sock_number(successor), 133);
    EXPECT_FALSE(sock_put_string(stale, "x"));
    EXPECT_EQ(sock_errno, SOCK_BAD_SOCKET);
    // all[3] still holds the stale handle, and destroying it closes that socket a second time. The
    // successor in the same record must survive this.
    all.clear();
    EXPECT_TRUE(sock_put_string(successor, "x"));
}

TEST_F(LocalSockets, OutputIsTranslatedAndGatheredUntilItIsDue)
{
    connect();
    sock_eol_set(near, "\r\n");
    sock_mode_set(near, sock_mode::ascii);
    // The newline is sent as CR LF and pushes out what was gathered; the b after it waits.
    sock_printf(near, "a\n%s", "b");
    EXPECT_EQ(arrived(), "a\r\n");
    // Sending data directly first pushes out the waiting b, then passes its own newline
    // untranslated.
    sock_send_data(near, as_bytes("c\n"));
    EXPECT_EQ(arrived(), "bc\n");

    // Without a flush character only a full buffer is sent, so 503 of the 600 spaces arrive and
    // closing the socket brings the other 97.
    sock_flushchar_set(near, std::nullopt);
    sock_printf(near, "%600s", "");
    EXPECT_EQ(arrived().size(), 503U);
    near.reset();
    EXPECT_EQ(arrived().size(), 97U);
    EXPECT_FALSE(sock_get_byte(far));
    EXPECT_EQ(sock_errno, SOCK_NOT_CONNECTED);
}

TEST_F(LocalSockets, LinesComeInPiecesOrWholeAndCut)
{
    connect();
    sock_eol_set(far, "\r\n");
    sock_mode_set(far, sock_mode::ascii);
    sock_send_data(near, as_bytes(std::string("abcdefg\r") + '\0' + "1234\r\n12345QUIT\r\nlast"));
    // With the writer gone, the last read ends at the unfinished line instead of waiting for more.
    near.reset();
    EXPECT_EQ(sock_read_line(far, 4), "abcd");
    EXPECT_EQ(sock_read_line(far, 4), "efg\n");
    // The limit of 4 does not count the line end, so 1234 is whole. 12345QUIT is cut to 1234 and
    // its rest thrown away, so that QUIT cannot pass for a line of its own.
    EXPECT_THAT(*sock_read_whole_line(far, 4), testing::FieldsAre("1234", false));
    EXPECT_THAT(*sock_read_whole_line(far, 4), testing::FieldsAre("1234", true));
    std::string unfinished;
    EXPECT_FALSE(sock_read_line(far, 80, &unfinished));
    EXPECT_EQ(unfinished, "last");
}

TEST_F(LocalSockets, ACarriageReturnEndsItsLineAtOnceAndTakesOnlyAnLfOrNulAfterIt)
{
    connect();
    sock_eol_set(far, "\r\n");
    sock_mode_set(far, sock_mode::ascii);
    const Alarm alarm(100);  // nothing may wait for the byte after a CR
    const auto lines = [&](std::string_view sent) {
        sock_send_data(near, as_bytes(sent));
        std::string read;
        // Bytes already taken off the queue sit in far->input, so both must be empty before the
        // loop may stop. A failed read shows up as a question mark.
        while (sock_qlen(far, sock_direction::input) > 0 || far->input)
            read += sock_read_line(far, 80).value_or("?") + '|';
        return read;
    };
    EXPECT_EQ(lines("x\ry\r"), "x\n|y\n|");
    // The first LF belongs to the CR that ended y in the batch before, so it makes no empty line.
    // In w CR CR LF the second CR does end an empty line.
    EXPECT_EQ(lines(std::string("\nz\r") + '\0' + "w\r\r\nv\n\nu\r"), "z\n|w\n|\n|v\n|\n|u\n|");

    EXPECT_EQ(lines("t\r"), "t\n|");
    sock_mode_set(far, sock_mode::binary);
    // With two LFs sent, one is left to read even if the first is still taken as part of t's line
    // end.
    sock_send_data(near, as_bytes("\n\n"));
    EXPECT_EQ(sock_get_byte(far), '\n');
}

TEST_F(LocalSockets, AWriterWaitsForItsReaderUntilThatGoes)
{
    connect(sock_kind::datagram);
    int sent = 0;
    const Handle<proc> writer = proc_create("writer", 64, [&] {
        while (sock_send_data(near, as_bytes("x")))
            ++sent;
    });
    settle();
    // Four datagrams may wait unread; the fifth send blocks until one is taken.
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(arrived(), "x");
    settle();
    EXPECT_EQ(sent, 5);
    far.reset();
    settle();
    // Closing the reader makes the blocked send fail, so the loop and its process end.
    EXPECT_FALSE(writer);
}

TEST_F(LocalSockets, AReadEndsByAlarmOrAtOnceWhenItMustNotBlock)
{
    connect();
    const Alarm alarm(100);
    EXPECT_FALSE(sock_get_byte(far));
    EXPECT_EQ(sock_errno, SOCK_TIMED_OUT);
    far->noblock = true;
    EXPECT_FALSE(sock_get_byte(far));
    EXPECT_EQ(sock_errno, SOCK_WOULD_BLOCK);
}

TEST_F(LocalSockets, TemporaryPortsWrapTo1024AndPassOverThoseInUse)
{
    // Connecting gives the socket its port. Assigning to s closes the socket before it, so far
    // uses up no ports while near keeps 1024.
    const auto next_port = [](OwnedSocket& s) {
        s = sock_create(sock_family::internet, sock_kind::datagram);
        sock_connect(s, ipsock{1, 1});
        return sock_local_ip(s).port;
    };
    EXPECT_EQ(next_port(near), 1024);
    while (next_port(far) != UINT16_MAX) {
    }
    // After 65535 the count returns to 1024, which near still holds, so 1025 is next.
    EXPECT_EQ(next_port(far), 1025);
}

TEST(AddressTexts, AreReadLeniently)
{
    EXPECT_EQ(addr_from_text("[44.1.2.3]"), 0x2C010203U);
    // Missing parts are zeros on the right, and a part too large keeps its low 8 bits: 300 - 256 =
    // 44.
    EXPECT_EQ(addr_to_text(addr_from_text("10.1")), "10.1.0.0");
    EXPECT_EQ(addr_to_text(addr_from_text("1.2.3.300")), "1.2.3.44");
    EXPECT_EQ(sock_addr_text(ipsock{0x0A000001, 25}), "10.0.0.1:smtp");
    EXPECT_EQ(sock_addr_text(ax25_endpoint{*ax25_call_parse("n0call-2"), "ax0"}), "N0CALL-2 on ax0");
}

}  // namespace
}  // namespace zav::test
