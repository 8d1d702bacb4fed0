/*
 * Plays the peer by hand: raw frames are injected through the interface, socket calls run against
 * them, and the frames that leave are compared byte for byte. The order of injections and calls is
 * itself what is tested, since a link must be up before data counts and data must be acknowledged
 * before a close completes. The last part drops the scripted peer and joins two interfaces of the
 * same station, with a loop carrying frames between them and losing or doubling some.
 */
#include <random>

#include "ax25/settings.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "tests/ax25/radio.h"

namespace zav::test {
namespace {

using Sockets = Radio;

const ax25_endpoint PEER = {ax25_addr_make("K8MMO"), "ax0"};

// For calls that would otherwise wait for a reply which the test itself has yet to inject.
OwnedSocket unblocked(sock_kind kind)
{
    OwnedSocket s = sock_create(sock_family::ax25, kind);
    s->noblock = true;
    return s;
}

TEST_F(Sockets, ANewerStationFallsBackToSabmAndReachesTheListener)
{
    const OwnedSocket listener = listen();
    EXPECT_THAT(answer(COMMAND + hex("7F")), ElementsAre(OUR_RESPONSE + hex("1F")));
    incoming();
    // The link is up but not yet on offer. Without jumpstart it takes the first data to make it
    // ready, so the next frame has to come before sock_accept.
    EXPECT_TRUE(listener->ready.empty());
    answer(COMMAND + hex("00 F0") + text("hello\r"));

    OwnedSocket caller(sock_accept(listener));
    EXPECT_EQ(sock_peer_text(caller), "K8MMO on ax0");
    sock_mode_set(caller, sock_mode::ascii);
    EXPECT_EQ(sock_read_line(caller, 80), "hello\n");
    sock_put_string(caller, "hi\n");
    caller.reset();
    // The reply goes out although its socket is already gone. 20 is send number 0 with receive
    // number 1 (1 << 5), which also acknowledges the "hello" frame. The disconnect follows only
    // when 21 has acknowledged the reply.
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("20 F0") + text("hi\r")));
    EXPECT_THAT(answer(RESPONSE + hex("21")), ElementsAre(OUR_COMMAND + hex("53")));
    air->inject(RESPONSE + hex("73"));
    EXPECT_EQ(ax25_links.size(), 1u);
}

TEST_F(Sockets, JumpstartHandsALinkOverAtOnceUnlessIpUsesLinks)
{
    ax25_settings.jumpstart = true;
    const OwnedSocket listener = listen(false);
    run("mode ax0 vc");
    ax25_link_reset(*incoming());
    EXPECT_STREQ(sock_state_text(listener), "Listening");

    run("mode ax0 datagram");
    incoming();
    // A listener that is no server turns into the connection itself, so accept returns the same
    // socket and the link count stays at one.
    EXPECT_EQ(sock_accept(listener), listener);
    EXPECT_STREQ(sock_state_text(listener), "Connected");
    EXPECT_EQ(ax25_links.size(), 1u);
}

TEST_F(Sockets, WhatWasAcknowledgedCanBeReadAfterTheLinkHasEnded)
{
    incoming();
    const OwnedSocket s = unblocked(sock_kind::stream);
    ASSERT_TRUE(sock_connect(s, PEER));  // adopts the link
    answer(COMMAND + hex("00 F0") + text("bye"));
    answer(COMMAND + hex("53"));
    EXPECT_EQ(sock_recv_data(s, 80), "bye");
    // The end of the link is reported only after the queued data has been read.
    EXPECT_FALSE(sock_recv_data(s, 80));
    EXPECT_EQ(sock_errno, SOCK_NOT_CONNECTED);
    EXPECT_STREQ(sock_reason_text(s), "Normal");
}

TEST_F(Sockets, AFailedConnectSaysWhy)
{
    const OwnedSocket s = sock_create(sock_family::ax25, sock_kind::stream);
    EXPECT_FALSE(sock_connect(s, ax25_endpoint{PEER.call, "loopback"}));
    EXPECT_EQ(sock_errno, SOCK_INVALID);

    run("ax25 retry 1");
    EXPECT_FALSE(sock_connect(s, PEER));
    EXPECT_EQ(sock_errno, SOCK_REFUSED);
    EXPECT_STREQ(sock_reason_text(s), "Timeout");
    // One retry makes two connect frames, the first and its repeat. The list also shows that the
    // attempt on "loopback" sent nothing here.
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("3F"), OUR_COMMAND + hex("3F")));

    s->noblock = true;
    sock_connect(s, PEER);
    // A second socket cannot connect to the same peer while the first attempt is pending, and its
    // failure leaves that attempt as it was.
    EXPECT_FALSE(sock_connect(unblocked(sock_kind::stream), PEER));
    EXPECT_STREQ(sock_state_text(s), "Conn pending");
    air->inject(RESPONSE + hex("1F"));
    EXPECT_STREQ(sock_reason_text(s), "DM received");
}

TEST_F(Sockets, ACallerIsDisconnectedWhenNoSocketIsFree)
{
    const OwnedSocket listener = listen();
    std::vector<OwnedSocket> hoard;
    // The listener was created before this, so only the socket for the caller is lacking. That
    // shows when data arrives: the link is accepted first and then disconnected.
    while (OwnedSocket s = sock_create(sock_family::ax25, sock_kind::stream))
        hoard.push_back(std::move(s));
    incoming();
    EXPECT_THAT(answer(COMMAND + hex("00 F0 0D")), ElementsAre(OUR_COMMAND + hex("53")));
}

TEST_F(Sockets, OneSocketSendsAndReceivesUiFrames)
{
    air->inject(COMMAND + hex("03 F0") + text("early"));
    const OwnedSocket s = unblocked(sock_kind::datagram);
    EXPECT_TRUE(sock_send_data_to(s, text("out"), PEER));
    EXPECT_THAT(air->take(), ElementsAre(OUR_COMMAND + hex("03 F0") + text("out")));
    EXPECT_FALSE(sock_send_data_to(s, text("out"), ax25_endpoint{PEER.call, "ax9"}));

    air->inject(COMMAND + hex("03 F0") + text("in"));
    // s was never bound explicitly, yet a second socket is refused the blank address. The read
    // below gets "in" and not "early", because a frame that came before there was a socket is not
    // kept.
    EXPECT_FALSE(sock_bind(unblocked(sock_kind::datagram), ax25_endpoint{}));
    EXPECT_EQ(sock_errno, SOCK_IN_USE);
    sock_addr from;
    EXPECT_EQ(sock_recv_data(s, 80, &from), "in");
    EXPECT_EQ(sock_addr_text(from), "K8MMO on ax0");
    EXPECT_EQ(sock_qlen(s, sock_direction::input), 0);
}

// Both ends are in this station, on two interfaces between which the test carries the frames.
class LossyChannel : public Radio, public testing::WithParamInterface<std::tuple<int, int>> {
protected:
    void carry(Link& from, const Link& to)
    {
        for (const Frame& frame : from.take()) {
            ++carried;
            // When lossy, 0 to 19 drops the frame, 20 to 94 delivers it once and 95 to 99 twice.
            // The fixed 50 gives exactly one copy.
            const auto luck = lossy ? dice() % 100 : 50;
            for (int copies = luck < 20 ? 0 : luck < 95 ? 1 : 2; copies > 0; --copies)
                to.inject(frame);
        }
    }

    // Sends `data`, and reads in fits and starts, so that the receive window closes now and then.
    void converse(Socket s, const Frame& data, std::string& received)
    {
        // data and received are held by reference, so both must outlive the processes.
        processes.emplace_back(proc_create("writer", 256, [s, &data] { sock_send_data(s, data); }));
        processes.emplace_back(proc_create("reader", 256, [this, s, &received] {
            for (Packet piece; sock_recv_buf(s, piece) > 0; proc_pause(dice() % 32 == 0 ? 10'000 : 1))
                received += buf_to_bytes(piece);
        }));
    }

    // The fixed seed makes the losses and pauses the same on each run.
    std::minstd_rand dice{1};
    bool lossy = false;
    size_t carried = 0;
    std::vector<OwnedProc> processes;
};

TEST_P(LossyChannel, Carries100kBothWays)
{
    const auto [maxframe, version] = GetParam();
    run(txt_printf("ax25 maxframe %d", maxframe));
    run(txt_printf("ax25 version %d", version));
    run("ax25 retry 30");
    run("ax25 irtt 500");
    run("ax25 timertype linear");
    run("ax25 t4 0");
    ax25_settings.jumpstart = true;
    Link far({.name = "ax1", .encapsulation = "AX25", .hwaddr = call("K8MMO")});
    const OwnedSocket listener = listen();
    // The connect must not wait, since this same process carries the handshake. Blocking is
    // restored afterwards for the writer and reader.
    const OwnedSocket here = unblocked(sock_kind::stream);
    sock_connect(here, PEER);
    here->noblock = false;
    // Request out, then answer back, in this order and before lossy is set, so that neither is
    // lost.
    carry(*air, far);
    carry(far, *air);
    const OwnedSocket there(sock_accept(listener));

    Frame out(100'000), back(100'000);
    for (Frame* data : {&out, &back})
        std::generate(data->begin(), data->end(), [&] { return static_cast<u8>(dice() >> 8); });
    std::string got_here, got_there;
    converse(here, out, got_here);
    converse(there, back, got_there);
    lossy = true;
    // Stops when both directions are complete (2 x 100'000 bytes), when either end loses its link,
    // or at 20'000 frames if progress is too slow.
    while (here->pcb && there->pcb && carried < 20'000 && got_here.size() + got_there.size() < 200'000) {
        carry(*air, far);
        carry(far, *air);
        advance(200);
    }
    // The processes belong to the fixture and would outlast the local strings, frames and sockets
    // that they use.
    processes.clear();
    // Compared inside EXPECT_TRUE so that a failure prints sizes and not 100'000 random bytes.
    EXPECT_TRUE(got_there == as_text(out)) << got_there.size() << " bytes after " << carried << " frames";
    EXPECT_TRUE(got_here == as_text(back)) << got_here.size() << " bytes after " << carried << " frames";
}

INSTANTIATE_TEST_SUITE_P(MaxframeAndVersion, LossyChannel,
                         testing::Combine(testing::Values(1, 4, 7), testing::Values(1, 2)));

}  // namespace
}  // namespace zav::test
