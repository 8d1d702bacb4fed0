#include "console/session.h"
#include "tests/ax25/radio.h"

namespace zav::test {
namespace {

using Commands = Radio;

TEST_F(Commands, RefuseWhatIsWrong)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ax25 route add a 1 2 3 4 5 6 7 8", "Too many digipeaters\n"},
        {"ax25 route add a b-16", "Bad digipeater b-16\n"},
        {"ax25 route add toolong", "Bad target toolong\n"},
        {"ax25 route drop a", "Not in table\n"},
        {"ax25 route x a", "Unknown command x\n"},
        {"ax25 route add a", ""},
        {"ax25 route mode a x", "Unknown mode x\n"},
        {"ax25 bc ax9", "unknown interface\n"},
        {"ax25 bckick loopback", "not an AX.25 interface\n"},
        {"ax25 bckick ax0", "Not enabled\n"},
        {"ax25 heard loopback", "Interface loopback not AX.25\n"},
        {"ax25 timertype \"\"", "use: ax25 timertype [original|linear|exponential]\n"},
        {"ax25 kick 12340008", "Not a valid control block\n"},
        {"connect loopback k8mmo", "Iface loopback not an AX25 type interface\n"},
        {"connect nosuch k8mmo", "Interface nosuch unknown\n"},
        {"connect ax0 k8mmo-16", "Bad callsign k8mmo-16\n"},
    };
    for (const auto& [line, complaint] : cases)
        EXPECT_EQ(run(line), complaint) << line;
    EXPECT_THAT(air->take(), IsEmpty());
}

TEST_F(Commands, ShowKickAndResetALink)
{
    const Handle<axcb> link = incoming();
    send(link, text("a"));
    answer(COMMAND + hex("00 F0") + text("xyz"));
    const std::string id = txt_printf("%8x", link->id());
    EXPECT_EQ(run("ax25 status"), "    &AXB Snd-Q   Rcv-Q   Remote    Local     State\n" + id +
                                      " 1       3       K8MMO     WB4JFI    Connected\n");
    run("ax25 kick " + id.substr(0, 4));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("30 F0 61")));
    const std::string detail = run("ax25 status " + id.substr(0, 4));
    EXPECT_THAT(detail, StartsWith("    &AXB Remote   RB V(S) V(R) Unack P Retry State\n" + id +
                                   " K8MMO          1    1 01/01 2 01/10 Recovery\nsrtt = 5000 mdev = 0 T1: 20"));
    EXPECT_THAT(detail, testing::ContainsRegex(" ms; T3: stop/0 ms; T4: 300.../300 sec\n"));

    const OwnedSocket s = sock_create(sock_family::ax25, sock_kind::stream);
    sock_connect(s, ax25_endpoint{link->remote, "ax0"});
    EXPECT_THAT(run(txt_printf("socket %d", s->number)), EndsWith(detail));

    run("ax25 reset " + id);
    EXPECT_FALSE(s->pcb);
    EXPECT_EQ(run("ax25 status " + id), "Not a valid control block\n");
}

TEST_F(Commands, HeardListsNameTheStationThatTransmitted)
{
    air->inject(call("CQ", 0xE0) + call("N0CALL") + call("RELAY", 0xE5) + hex("03 F0"));
    air->inject(call("no", 0xE0) + call("b@d", 0x61) + hex("03 F0"));
    advance(61'000);
    incoming();
    advance(2000);
    EXPECT_EQ(run("ax25 heard"), "Interface  Station   Time since send  Pkts sent\n"
                                 "ax0        WB4JFI        0:00:00:02          1\n"
                                 "Station   Time since heard Pkts rcvd : Station   Time since heard Pkts rcvd\n"
                                 "WB4JFI        0:00:00:02          1  : K8MMO         0:00:00:02          1\n"
                                 "RELAY-2       0:00:01:03          1\n");
    EXPECT_EQ(run("ax25 dest ax0"), "ax0:\nStation   Last ref         Last heard           Pkts\n"
                                    "K8MMO     0:00:00:02       0:00:00:02              1\n"
                                    "WB4JFI    0:00:00:02       0:00:00:02              1\n"
                                    "CQ        0:00:01:03                               1\n");

    run("ax25 flush");
    EXPECT_EQ(run("ax25 filter 1"), "Callsign loggin by source disabled, by destination enabled\n");
    air->inject(COMMAND + hex("03 F0"));
    EXPECT_THAT(run("ax25 heard"),
                EndsWith("   0\nStation   Time since heard Pkts rcvd : Station   Time since heard Pkts rcvd\n"));
    EXPECT_THAT(run("ax25 hearddest"), HasSubstr("WB4JFI"));
}

TEST_F(Commands, BeaconsGoOutOnceThereIsAText)
{
    const Frame beacon = hex("92 88 40 40 40 40 E0") + call("WB4JFI", 0x61) + hex("03 F0") + text("on the air");
    run("ax25 bc ax0 on");
    EXPECT_EQ(run("ax25 bc"), "Interface\tBroadcast\nax0\t\ton\n");
    run("ax25 bcinterval 60");
    advance(70'000);
    EXPECT_THAT(air->take(), IsEmpty());
    run("ax25 bctext \"on the air\"");
    advance(120'000);
    EXPECT_THAT(air->take(), ElementsAre(beacon, beacon));
    run("ax25 bckick ax0");
    EXPECT_EQ(run("ax25 bcinterval"), "Broadcast timer 60/60 seconds\n");
    run("ax25 bcinterval 0");
    advance(120'000);
    EXPECT_THAT(air->take(), ElementsAre(beacon));
}

TEST_F(Commands, ConnectRunsASessionThroughDigipeaters)
{
    const Frame ours = hex("96 70 9A 9A 9E 40 E0  AE 84 68 94 8C 92 60  AE 84 68 94 8C 92 63");
    const Frame theirs = call("WB4JFI", 0xE0) + call("K8MMO") + call("WB4JFI", 0xE3);
    EXPECT_THAT(run("connect ax0 k8mmo wb4jfi-1"), HasSubstr("Trying K8MMO on ax0..."));
    EXPECT_THAT(air->take(), ElementsAre(ours + hex("3F")));
    answer(RESPONSE + hex("73"));
    answer(theirs + hex("00 F0") + text("welcome\r"));
    EXPECT_THAT(screen(), HasSubstr("connected to k8mmo\nwelcome\n"));
    type("hi\r");
    EXPECT_THAT(air->take(), ElementsAre(ours + hex("20 F0") + text("hi\r")));
    answer(theirs + hex("53"));
    EXPECT_THAT(screen(), HasSubstr("closed: Normal"));
}

TEST_F(Commands, CloseSendsWhatWasTypedBeforeItDisconnects)
{
    const Frame disc = OUR_COMMAND + hex("53");
    // The link takes one frame at a time, so the second line is still queued when the session is closed.
    std::string number;
    const auto close_after_two_lines = [&] {
        run("connect ax0 k8mmo");
        number = std::to_string(session_current->number);
        answer(RESPONSE + hex("73"));
        type("one\rtwo\r");
        EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("00 F0") + text("one\r")));
        run("close " + number);
        EXPECT_THAT(air->take(), IsEmpty());
    };
    close_after_two_lines();
    EXPECT_THAT(answer(RESPONSE + hex("21")), ElementsAre(OUR_COMMAND + hex("02 F0") + text("two\r")));
    EXPECT_THAT(answer(RESPONSE + hex("41")), ElementsAre(disc));
    answer(RESPONSE + hex("73"));
    EXPECT_THAT(screen(), HasSubstr("closed: Normal"));

    // Asked again, or reset, it does not wait.
    close_after_two_lines();
    run("close " + number);
    EXPECT_THAT(air->take(), ElementsAre(disc));
    answer(RESPONSE + hex("73"));
    EXPECT_TRUE(ax25_links.empty());
    close_after_two_lines();
    run("reset " + number);
    EXPECT_THAT(air->take(), IsEmpty());
    EXPECT_TRUE(ax25_links.empty());

    // A peer that has gone is given up as ever.
    run("ax25 retry 1");
    close_after_two_lines();
    EXPECT_TRUE(eventually([] { return ax25_links.empty(); }, 100'000));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("10 F0") + text("one\r"), OUR_RESPONSE + hex("1F")));
    EXPECT_THAT(screen(), HasSubstr("closed: Timeout"));
}

}  // namespace
}  // namespace zav::test
