#include "apps/common/listener.h"
#include "console/interpreter.h"
#include "console/settings.h"
#include "net/transport/sock/io.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Rmtcfg : public Scenario {
protected:
    // The command's result; what it printed is on the screen.
    static int fetch(const std::string& arguments) { return console_run_line("rmtcfg 127.0.0.1 " + arguments); }
};

TEST_F(Rmtcfg, RunsWholeLinesAndHidesSecrets)
{
    const std::string long_motd(100, 'm');
    write_file("rmtcfg/a.cfg", "motd " + long_motd + "\r\n#" + std::string(600, ' ') + "attended off\n" +
                                   "nonsense\nremote -s sesame\nhostname fetched");
    run("start rmtcfg");
    EXPECT_EQ(fetch("a.cfg"), 0);
    EXPECT_EQ(screen(), "Rmtcfg: File a.cfg    Host 127.0.0.1    TCP port: 1236.\n#Config file: " +
                            path("rmtcfg/a.cfg") + ":\nmotd " + long_motd +
                            "\nRmtcfg: Line too long, not run.\n"
                            "nonsense\nUnknown command; type \"?\" for list\ninput line: nonsense\n"
                            "remote -s *\nhostname fetched\n");
    EXPECT_EQ(motd_text, long_motd + '\n');
    EXPECT_EQ(host_name, "fetched");
    EXPECT_TRUE(attended_flag);
}

TEST_F(Rmtcfg, ServesNothingOutsideItsDirectory)
{
    write_file("ftpusers", "secret\n");
    write_file("rmtcfg2/x", "secret\n");
    write_file("rmtcfg/sub/x", "");
    run("start rmtcfg");
    for (const std::string& name :
         std::vector<std::string>{"../ftpusers", "..\\ftpusers", path("ftpusers"), "../rmtcfg2/x", "sub", "missing"}) {
        fetch(name);
        EXPECT_THAT(screen(), EndsWith(" is unavailable.\n")) << name;
    }
    fetch("\"\"");
    EXPECT_THAT(screen(), EndsWith("\n#Rmtcfg Server: No Filename Specified!\n"));
}

TEST_F(Rmtcfg, FetchedLinesCannotStopTheStationOrFetchForEver)
{
    write_file("local", "exit\nremote -k key 127.0.0.1 exit\n");
    write_file("rmtcfg/a", "exit\nex\nsource " + path("local") + "\nrmtcfg 127.0.0.1 a\n");
    run("start rmtcfg");
    EXPECT_EQ(fetch("a"), 0);
    EXPECT_THAT(screen(), testing::AllOf(HasSubstr("input line: ex\n"), HasSubstr("may only kick"),
                                         HasSubstr("nested too deeply")));
    EXPECT_EQ(proc_current->fetch_depth, 0);
}

TEST_F(Rmtcfg, NoServerIsAFailure)
{
    EXPECT_EQ(run("rmtcfg 127.0.0.1 a 0"), "Invalid PORT number: 0\n");
    EXPECT_EQ(run("rmtcfg nowhere a"), "Rmtcfg: nowhere is unknown.\n");
    for (const char* host : {"127.0.0.1", "192.0.2.9"})
        EXPECT_THAT(run(std::string("rmtcfg ") + host + " a"), EndsWith("Rmtcfg: Unsuccessful connect attempt.\n"));
}

// Stalls in the middle of a line the first time, resets the connection the second, and closes it the third.
void serve_unfinished_line(Socket s)
{
    static int connection = 0;
    sock_read_whole_line(s, 80);
    sock_send_data(s, as_bytes("#\r\nmotd whole\r\nhostname last"));
    proc_pause(++connection == 1 ? 5000 : 100);
    if (connection == 2)
        sock_shutdown(s, sock_how::both);
}

TEST_F(Rmtcfg, ALastLineWithoutItsEndIsRunOnlyAfterAnOrderlyClose)
{
    static server service{"listener", 99, "server", 512, serve_unfinished_line};
    proc_create("listener", 512, [] { server_start(service, {}); });
    settle();
    for (const char* ending : {"time-out", "reset"}) {
        EXPECT_EQ(fetch("a 99"), 1) << ending;
        EXPECT_THAT(screen(), EndsWith("\nmotd whole\nRmtcfg: Transfer incomplete.\n"));
        EXPECT_EQ(host_name, "");
    }
    EXPECT_EQ(fetch("a 99"), 0);
    EXPECT_EQ(host_name, "last");
}

}  // namespace
}  // namespace zav::test
