// A station whose FTP server can be reached over the loopback interface.
// The user joe may do anything in "pub" and "extra", bob may read and create in "pub", and anyone else may read there.
#pragma once

#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "platform/files.h"
#include "tests/support/scenario.h"

namespace zav::test {

constexpr u32 LOCALHOST = 0x7F000001;

class FtpScenario : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        const std::string pub = path("pub");
        write_file("ftpusers", "univperm * " + pub + " 1\n" +                            //
                                   "joe Secret " + pub + ";" + path("extra") + " 7\n" +  //
                                   "bob plain " + pub + " 3\n");
        write_file("pub/ReadMe.TXT", "one\ntwo\n");
        run("start ftp");
    }

    static OwnedSocket listen_on(u16 port)
    {
        OwnedSocket s = sock_create(sock_family::internet, sock_kind::stream);
        EXPECT_TRUE(sock_bind(s, ipsock{0, port}) && sock_listen(s, false));
        return s;
    }

    // Without its CR LF, which must be there.
    static std::string next_line(const Socket& s)
    {
        const Alarm patience(600'000);
        const std::string line = sock_read_line(s, 2000).value_or("(end)\r\n");
        EXPECT_THAT(line, EndsWith("\r\n"));
        return std::string(txt_strip_line_end(line));
    }
};

}  // namespace zav::test
