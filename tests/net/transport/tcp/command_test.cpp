// What the operator sees of a connection, and can do to it.
#include "tests/net/transport/tcp/fixture.h"

namespace zav::test {

TEST_F(Tcp, OperatorSeesAConnection)
{
    accept();
    // Ten bytes come in order and seven come early, past a gap at 11 to 20. The peer then
    // acknowledges up to 21, which is 20 of the 30 bytes written. So the send queue keeps ten, the
    // receive queue ten and the reassembly queue seven.
    say("A 1+10 1");
    say("A 21+7 1");
    write(30);
    say("A 11 21");
    const u32 id = conn()->id();
    const u32 iss = station_iss;

    const std::string all = run("tcp status");
    EXPECT_THAT(all,
                HasSubstr("(12)tcpRetransSegs               0\n(14)tcpInErrs                    0     (15)tcpOutRsts"));
    EXPECT_THAT(all, HasSubstr(txt_printf(
                         "\n%8x    10    10  192.0.2.1:4000         192.0.2.2:5000         Established\n", id)));
    EXPECT_THAT(all, EndsWith("  0.0.0.0:4000           0.0.0.0:0              Listen (S)\n"));
    EXPECT_THAT(run("tcp view"),
                EndsWith(txt_printf("Retries\n%4x 192.0.2.2:5000:4000/Established              20       0"
                                    "         10       0\n",
                                    id >> 16)));

    // The sequence numbers here are absolute: next to receive is ffffff00 + 11 = ffffff0b, and the
    // early piece starts at ffffff00 + 21 = ffffff15. The window has shrunk from 2048 to 2038 by
    // the ten unread bytes.
    const std::string detail = run(txt_printf("tcp status %04x", id >> 16));
    EXPECT_THAT(detail, StartsWith("Local: 192.0.2.1:4000 Remote: 192.0.2.2:5000 State: Established\n"
                                   "      Init seq    Unack     Next Resent CWind Thrsh  Wind  MSS Queue      Total\n" +
                                   txt_printf("Send:%9x%9x%9x      0   533 65535  8192  512    10         20\n", iss,
                                              iss + 21, iss + 31) +
                                   "Recv: ffffff00          ffffff0b      0              2038         10         10\n"
                                   "Reassembly queue:\n  seq xffffff15 7 bytes\nTimer running ("));
    EXPECT_EQ(run("socket " + std::to_string(s->number)), txt_printf("TCP %x binary eol seq: 0d 0a\n", id) + detail);
    EXPECT_THAT(run("socket"), HasSubstr(txt_printf("\n%3d TCP     %-8x 192.0.2.2:5000        ", s->number, id)));
}

TEST_F(Tcp, OperatorKicksAndResets)
{
    accept();
    write(5);
    const std::string id = txt_printf("%x", conn()->id());
    const std::string short_id = txt_printf("%04x", conn()->id() >> 16);
    run("tcp rtt " + id + " 20000");
    run("tcp kick " + short_id);
    // write() has already taken the first sending off the link, so this is the resend that the
    // kick caused.
    EXPECT_THAT(heard(), ElementsAre("AP 1+5 1"));
    EXPECT_THAT(run("tcp status " + id), testing::ContainsRegex("Backoff 1 Retrying Timer running .* SRTT 20000 ms"));

    // Kick and status accept the upper half of the id, but a reset wants all of it. The refused
    // reset leaves the connection standing for the next line.
    EXPECT_EQ(run("tcp reset " + short_id), "Not a valid control block\n");
    EXPECT_EQ(run("tcp reset " + id), "");
    EXPECT_THAT(heard(), ElementsAre("R 8197"));
    EXPECT_EQ(run("tcp kick " + id), "Not a valid control block\n");
    // The socket outlives its connection, so its number is in use with nothing left to kick. 167
    // is a valid number that no socket holds, and 168 is past the end.
    EXPECT_EQ(run("skick " + std::to_string(s->number)), "Kick not successfull\n");
    EXPECT_EQ(run("skick 167"), "Socket not in use\n");
    EXPECT_EQ(run("socket 168"), "Number out of range\n");
}

// A value that does not fit, or that no connection could work with, leaves the setting as it was.
TEST_F(Tcp, SizesMustFitAndLeaveRoom)
{
    for (const char* setting : {"window", "mss"}) {
        const std::string command = std::string("tcp ") + setting;
        const std::string shown = run(command);
        // Cut to 16 bits, 70000 would pass as 4464 and 65536 as 0, so the range has to be checked
        // before the value is narrowed.
        for (const char* value : {"0", "abc", "70000", "65536", "-1", "12x", "+5"}) {
            EXPECT_THAT(run(command + " " + value), EndsWith(" must be from 1 to 65535\n")) << command << " " << value;
            EXPECT_EQ(run(command), shown) << command << " " << value;
        }
        run(command + " 65535");
        EXPECT_THAT(run(command), EndsWith(": 65535\n"));
        run(command + " 1");
        EXPECT_THAT(run(command), EndsWith(": 1\n"));
    }
    run("tcp window 2048");
    run("tcp mss 512");
    accept();
    // This reads the SYN-ACK, the last segment heard, since accept() checks that the final ACK of
    // the handshake draws no answer.
    EXPECT_EQ(window_offered(), 2048);
}

}  // namespace zav::test
