#include "console/interpreter.h"
#include "net/transport/sock/socket.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

class Remote : public Scenario {};

TEST_F(Remote, TheClientSendsOneDatagram)
{
    Link link;
    run("route add 192.0.2.0/24 if0");
    const struct {
        const char* line;
        u16 port;
        Frame data;
    } cases[] = {
        {"remote -k sesame 192.0.2.2 reset", 1234, Frame{1} + text("sesame")},
        {"remote -p 99 192.0.2.2 e", 99, {2}},
        {"remote -k sesame 192.0.2.2 kick", 1234, {3}},
        {"remote -a 198.51.100.0 192.0.2.2 kick", 1234, {3, 198, 51, 100, 0}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(run(each.line), "");
        const Frame udp = ip_payload(link.take_one());
        EXPECT_EQ(get16(udp, 2), each.port);
        EXPECT_EQ(slice(udp, 8), each.data);
    }
    EXPECT_EQ(run("remote -s sesame 192.0.2.2 reset"), "");
    EXPECT_EQ(run("remote -k sesame 192.0.2.2"), "Insufficient args\n");
    EXPECT_EQ(run("remote -a nobody 192.0.2.2 kick"), "Host nobody unknown\n");
    EXPECT_EQ(run("remote 192.0.2.2 halt"), "Unknown command halt\n");
    EXPECT_THAT(link.take(), IsEmpty());
}

TEST_F(Remote, KeysAreMaskedWhereverTheyStand)
{
    EXPECT_EQ(console_mask_secrets("remote -s sesame"), "remote -s *");
    EXPECT_EQ(console_mask_secrets("rem -p 9 -ksesame host reset"), "rem -p 9 -k* host reset");
    EXPECT_EQ(console_mask_secrets("remote host exit -k \"open sesame\""), "remote host exit -k *");
}

TEST_F(Remote, WrongKeysAreRefusedAndAKickRetransmits)
{
    Link link;
    run("route add 192.0.2.0/24 if0");
    run("log " + path("log"));
    run("start remote");
    const auto logged_after = [&](const Frame& data, u32 source = PEER_IP) {
        const size_t before = read_file("log").size();
        link.inject(udp_datagram({.source = source}, 4000, 1234, data));
        return read_file("log").substr(before);
    };
    const auto refused = EndsWith(" - 192.0.2.2:4000 - Remote reset PASSWORD FAIL\n");
    EXPECT_THAT(logged_after({2}), refused);
    run("remote -s key");
    for (const Frame& data : {Frame{1}, text("\1ke"), text("\2keys"), text("\2KEY"), text("\1key") + Frame{0}})
        EXPECT_THAT(logged_after(data), refused);
    EXPECT_EQ(logged_after({}), "");
    EXPECT_EQ(logged_after(text("\4key")), "");

    proc_create("caller", 512, [] {
        const OwnedSocket s = sock_create(sock_family::internet, sock_kind::stream);
        sock_connect(s, ipsock{PEER_IP, 7});
    });
    link.take_one();
    EXPECT_THAT(logged_after({3, 1, 2, 3}), EndsWith("Remote kick by 192.0.2.2:4000 for host 192.0.2.2\n"));
    link.take_one();
    EXPECT_THAT(logged_after({3, 192, 0, 2, 2}, PEER_IP + 1), EndsWith("192.0.2.3:4000 for host 192.0.2.2\n"));
    link.take_one();

    run("stop remote");
    run("stop remote");
    EXPECT_EQ(logged_after({3}), "");
    run("start remote");
    EXPECT_NE(logged_after({3}), "");
}

}  // namespace
}  // namespace zav::test
