// What the mail scenarios share: a named station, a client of its servers, and a scripted server for its clients.
// Everything travels over the loopback interface.
#pragma once

#include "console/interpreter.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "platform/files.h"
#include "tests/support/link.h"
#include "tests/support/scenario.h"

namespace zav::test {

constexpr u32 LOOPBACK = 0x7f000001;

// Bytes pass as they are, so a test sees every CR.
class Caller {
public:
    explicit Caller(u16 port) : socket_(sock_create(sock_family::internet, sock_kind::stream))
    {
        EXPECT_TRUE(sock_connect(socket_, ipsock{LOOPBACK, port}));
        greeting = heard();
    }

    // Sends the text with a CR LF after it, and gives all that comes back.
    std::string say(const std::string& text)
    {
        sock_put_string(socket_, text + "\r\n");
        return heard();
    }

    std::string heard()
    {
        std::string all;
        for (Scenario::advance(500); sock_qlen(socket_, sock_direction::input) > 0; Scenario::advance(500))
            all += sock_recv_data(socket_, 60'000).value_or("");
        return all;
    }

    void hang_up()
    {
        socket_.reset();
        Scenario::advance(500);
    }

    // With `both` it resets the connection.
    void leave(sock_how how)
    {
        sock_shutdown(socket_, how);
        hang_up();
    }

    std::string greeting;

private:
    OwnedSocket socket_;
};

// Answers each line with what `answer` gives for it; the greeting is its answer to "". HANG_UP closes.
class ScriptedServer {
public:
    static constexpr const char* HANG_UP = "hang up";

    ScriptedServer(u16 port, std::function<std::string(const std::string&)> script)
        : answer(std::move(script)), process_(proc_create("script", 512, [this, port] { listen(port); }))
    {
        Scenario::settle();
    }

    std::function<std::string(const std::string&)> answer;
    std::string heard;
    int connections = 0;
    std::vector<std::string> endings;  // the reason for each, where its caller ended it

private:
    void listen(u16 port)
    {
        const OwnedSocket listener = sock_create(sock_family::internet, sock_kind::stream);
        sock_bind(listener, ipsock{0, port});
        sock_listen(listener, true);
        while (const OwnedSocket client{sock_accept(listener)}) {
            ++connections;
            for (std::string reply = answer(""); reply != HANG_UP;) {
                sock_put_string(client, reply);
                const std::optional<std::string> line = sock_read_line(client, 100'000);
                if (!line)
                    break;
                heard += *line;
                reply = answer(*line);
            }
            const char* reason = sock_reason_text(client);
            endings.emplace_back(reason ? reason : "");
        }
    }

    OwnedProc process_;
};

// A host behind a firewall that drops what is sent to it, on an interface of its own, until it comes back: it is
// then the station itself, whose servers answer in its place.
class FarHost {
public:
    static constexpr u32 ADDRESS = ip4(192, 0, 2, 2);
    static constexpr const char* NAME = "192.0.2.2";

    FarHost() { EXPECT_EQ(console_run_line("route add 192.0.2.0/24 far"), 0); }

    // How many SYNs have been sent to it since the last look.
    size_t syns()
    {
        constexpr size_t TCP_FLAGS = 20 + 13;
        constexpr u8 SYN = 0x02;
        return std::ranges::count_if(link_.take(), [](const Frame& datagram) {
            return datagram.size() > TCP_FLAGS && datagram[9] == 6 && (datagram[TCP_FLAGS] & SYN) != 0;
        });
    }

    void come_back() { EXPECT_EQ(console_run_line("ifconfig far ipaddress 192.0.2.2"), 0); }

private:
    Link link_{{.name = "far", .address = ip4(192, 0, 2, 1)}};
};

class MailScenario : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        run("hostname here.test");
    }

    std::vector<std::string> files(const std::string& pattern) const
    {
        std::vector<std::string> names;
        for (const file_info& file : pc_find_files(path(pattern)))
            names.push_back(file.name);
        return names;
    }

    void remove(const std::string& name) const { EXPECT_TRUE(pc_remove_file(path(name))); }
};

// Lines in which something that would count at the start of a line stands at each likely buffer boundary.
inline std::string long_lines(const std::string& line_end)
{
    std::string text;
    for (const size_t length : {255, 256, 511, 1022, 1023, 1024, 1025, 2048}) {
        for (const char* tail : {"", ".", "From me", "QUIT"})
            text += std::string(length, 'x') + tail + line_end;
    }
    return text;
}

}  // namespace zav::test
