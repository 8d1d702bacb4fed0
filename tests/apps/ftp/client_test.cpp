/*
 * Drives the FTP client by typing commands at the console, moving the clock on and comparing the
 * screen and the files left on both sides. FtpClient lets it talk to the station's real server.
 * FtpClientAlone listens on port 2121 and plays the server by hand, so it can refuse, delay or cut
 * off at a chosen moment. There the script must follow the client's own order: an optional TYPE,
 * then PORT, the request, the data and the closing reply.
 */
#include <unistd.h>

#include "console/interpreter.h"
#include "tests/apps/ftp/fixture.h"

namespace zav::test {
namespace {

class FtpClient : public FtpScenario {
protected:
    void SetUp() override
    {
        FtpScenario::SetUp();
        write_file("here/keep", "mine");
        // Local names in get and put now resolve in "here", while the server works in "pub", so
        // equal names on the two sides are different files.
        run("cd " + path("here"));
    }

    void open_as_joe()
    {
        write_file("net.rc", "# hosts\n127.0.0.10 bob plain\n127.0.0.1 joe Secret\n");
        std::string shown = run("ftp 127.0.0.1");
        ASSERT_THAT(shown + until_quiet(), EndsWith("230 Logged in\nftp> "));
    }

    std::string until_quiet()
    {
        advance(10'000);
        return screen();
    }

    std::string command(const std::string& line)
    {
        type(line + "\n");
        return until_quiet();
    }
};

// Here the test plays the server.
class FtpClientAlone : public FtpClient {
protected:
    void SetUp() override
    {
        FtpClient::SetUp();
        // The * is sent as the user name just as it stands, while the password beside it is not
        // used: the client sends anonymous instead.
        write_file("net.rc", "127.0.0.1 * ignored\n");
        control = listen_on(2121);
        run("ftp 127.0.0.1 2121");
        ASSERT_TRUE(sock_accept(control));
        // A reply in several lines: "220-" opens it and "220 " closes it, and the line between has
        // no code at all.
        answer("220-Welcome\r\n  to all\r\n220 Ready");
        ASSERT_EQ(heard(), "USER *");
        answer("331 More");
        ASSERT_EQ(heard(), "PASS anonymous");
        answer("230 In");
        // Clears the login text from the screen, so that later checks see their own output.
        until_quiet();
    }

    std::string heard() { return next_line(control); }
    void answer(const std::string& lines) { sock_send_data(control, as_bytes(lines + "\r\n")); }

    // Takes the client's PORT line and works out where it listens. Splitting at spaces and commas
    // gives seven fields, the last two being the high and low byte of the port: 4 and 1 mean 4 *
    // 256 + 1 = 1025.
    void hear_port()
    {
        const std::vector<std::string> fields = txt_split(heard(), " ,");
        ASSERT_THAT(fields, ElementsAre("PORT", "127", "0", "0", "1", testing::_, testing::_));
        data_port = static_cast<u16>(txt_decimal(fields[5]) * 256 + txt_decimal(fields[6]));
    }

    // Outside batch mode the client holds back its request until PORT has been answered, so the
    // 200 must go out before the request is awaited.
    void agree_to(const std::string& request)
    {
        hear_port();
        answer("200 Port");
        EXPECT_EQ(heard(), request);
        answer("150 Opening");
    }

    // The server is the one that calls in this mode, so the test connects to the port just
    // announced. The caller owns the socket and decides when the data ends by closing it or
    // shutting it down.
    OwnedSocket connect_for(const std::string& request)
    {
        agree_to(request);
        OwnedSocket data = sock_create(sock_family::internet, sock_kind::stream);
        EXPECT_TRUE(sock_connect(data, ipsock{LOCALHOST, data_port}));
        return data;
    }

    void serve(const std::string& request, std::string_view contents)
    {
        // The temporary socket is closed at the end of this statement. That marks the end of the
        // file for the client, before 226 reports success.
        sock_send_data(connect_for(request), as_bytes(contents));
        answer("226 Done");
    }

    // Listens at first; once sock_accept() has succeeded the same socket is the control
    // connection.
    OwnedSocket control;
    u16 data_port = 0;
};

TEST_F(FtpClient, LoginAtTheKeyboard)
{
    unsetenv("USER");
    const std::string idle = resources();
    std::string shown = run("ftp 127.0.0.1");
    EXPECT_THAT(shown + until_quiet(),
                testing::ContainsRegex("FTP session 1 connected to 127.0.0.1\n220 .*\nEnter user name: $"));
    EXPECT_THAT(command(""), EndsWith("No username sent\nftp> "));
    EXPECT_THAT(command("user joe"), EndsWith("331 Enter PASS command\nPassword: "));
    // An empty password fails the login but leaves the session open, so the next "user joe" can
    // try again.
    EXPECT_THAT(command(""), EndsWith("Password must be provided.\nLoggin failed.\nftp> "));
    command("user joe");
    // Compared in full, which also shows that the password is not echoed.
    EXPECT_EQ(command("Secret"), "\n230 Logged in\nftp> ");
    EXPECT_THAT(command("quit"), HasSubstr("221 Goodbye!\nFTP session 1 closed: EOF\n"));
    type("\n");
    // The wait is long because TCP may hold a closed connection for some time before its resources
    // come back.
    EXPECT_TRUE(eventually([&] { return resources() == idle; }, 600'000));
}

TEST_F(FtpClient, SettingsAndLinesForTheServer)
{
    EXPECT_EQ(run("ftype"), "Ftp initial TYPE is Ascii\n");
    EXPECT_EQ(run("ftype x"), "Invalid type x\n");
    run("ftype binary");
    open_as_joe();
    // The rows share one session and build on each other: "cd sub" needs the "mkdir sub" before
    // it. From "verbose 0" on, a command that succeeds may leave nothing but its echo, while
    // errors and the answer to pwd are still shown.
    const std::pair<const char*, const char*> cases[] = {
        {"type", "Image\n"},
        {"type L", "type L\n"},
        {"type", "Logical bytesize 0\n"},
        {"get", "Usage: get <remotefile> <localfile>\n500 Unknown command\n"},
        {"verbose 0", "verbose 0\n"},
        {"mkdir sub", "mkdir sub\n"},
        {"cd sub", "cd sub\n"},
        {"pwd", "/pub/sub\" is current directory\n"},
        {"rmdir none", "550 Delete failed: No such file or directory\n"},
        {"put none", "Can't read none: No such file or directory\n"},
        {"get x no/where", "Can't write no/where: No such file or directory\n"},
        {"mget @none", "Can't open listfile: none\n"},
    };
    for (const auto& [line, ending] : cases)
        EXPECT_THAT(command(line), EndsWith(ending + std::string("ftp> "))) << line;
}

TEST_F(FtpClient, FilesAndListings)
{
    // Bytes of 0xFF make the file count as binary, which the warning from mput below depends on.
    write_file("pub/a.b.c", std::string(2500, '\xFF'));
    open_as_joe();
    command("binary");
    command("hash");
    EXPECT_THAT(command("get a.b.c copy"), HasSubstr("\n##\nRETR a.b.c: 2500 bytes in 0 sec ("));
    EXPECT_THAT(command("put copy back"), HasSubstr("##\n226 File received OK\nSTOR back: 2500 bytes in "));
    EXPECT_EQ(read_file("pub/back"), std::string(2500, '\xFF'));
    // The listing switches to ASCII although the session is set to binary. The names have 5 + 4 +
    // 10 characters and each line one LF, 22 in all, so the count is taken after the CRs are
    // removed.
    EXPECT_THAT(command("ls"), testing::ContainsRegex("200 Type a OK\n.*\na.b.c\nback\nreadme.txt\nNLST : 22 bytes"));

    command("batch on");
    command("verbose 4");
    EXPECT_THAT(command("mget a* *.txt"), HasSubstr("Bytes recv : "));
    // Without a local name given, the remote name is cut at its second dot: a.b.c is stored as
    // a.b.
    EXPECT_EQ(read_file("here/a.b"), std::string(2500, '\xFF'));
    EXPECT_EQ(read_file("here/readme.txt"), "one\ntwo\n");

    write_file("extra/far.txt", "far");
    // A list file holds one remote path to a line. The CR before the LF must not become part of
    // the name, and the local file takes the last part of the path.
    write_file("here/list", path("extra/far.txt") + "\r\n");
    command("mget @list");
    EXPECT_EQ(read_file("here/far.txt"), "far");

    command("ascii");
    EXPECT_THAT(command("mput k* copy"), HasSubstr("Warning: type is ASCII and copy appears to be binary\n"));
    EXPECT_EQ(read_file("pub/keep"), "mine");
    EXPECT_TRUE(exists("pub/copy"));
}

TEST_F(FtpClient, FailedTransferIsNoSuccessAndCostsNoFile)
{
    write_file("pub/big", std::string(200'000, 'x'));
    // Writing to /dev/full fails with "No space left on device", so storing to "full" makes the
    // server's side fail.
    ASSERT_EQ(symlink("/dev/full", path("pub/full").c_str()), 0);
    open_as_joe();
    // The local file may be opened for writing only after the server has accepted the request;
    // otherwise a refused get would empty "keep" or leave an empty "none" behind.
    EXPECT_THAT(command("get none keep"), HasSubstr("550 Can't read file"));
    command("get none");
    EXPECT_EQ(read_file("here/keep"), "mine");
    EXPECT_FALSE(exists("here/none"));

    // The failure sits in a different place each time: a local write of a few bytes, a local write
    // in the middle of a long file, the server's write, and a local file that opens but cannot be
    // read.
    for (const char* line :
         {"get readme.txt /dev/full", "get big /dev/full", "put keep full", "put /proc/self/mem x"}) {
        const std::string shown = command(line);
        EXPECT_THAT(shown, HasSubstr(": Error/abort during data transfer\n")) << line;
        EXPECT_THAT(shown, EndsWith("ftp> ")) << line;
    }
}

// The type set by "binary" is announced with the next transfer. After the 504 it still counts as
// not agreed, so the second get sends TYPE again; after the 200, "get b" starts with PORT at once.
TEST_F(FtpClientAlone, TypeIsAnnouncedUntilTheServerAgrees)
{
    type("binary\nget a\n");
    EXPECT_EQ(heard(), "TYPE I");
    answer("504 Not now");
    type("get a\n");
    EXPECT_EQ(heard(), "TYPE I");
    answer("200 Yes");
    serve("RETR a", "1");
    type("get b\n");
    const OwnedSocket data = connect_for("RETR b");
    sock_send_data(data, as_bytes(std::string(10'000, 'x')));
    // 10000 bytes in about 2.5 seconds are about 4000 a second. The seconds are shown cut to 2,
    // but the pattern accepts 3000 to 4999, so a rate worked out from the cut value, 5000, would
    // fail.
    advance(2500);
    sock_shutdown(data, sock_how::sending);
    EXPECT_THAT(until_quiet(), testing::ContainsRegex("RETR b: 10000 bytes in 2 sec \\([34][0-9]{3}/sec\\)\n"));
}

TEST_F(FtpClientAlone, RefusalInABatchLeavesNoReplyUnread)
{
    type("batch on\nbinary\nget keep\n");
    EXPECT_EQ(heard(), "TYPE I");
    hear_port();
    EXPECT_EQ(heard(), "RETR keep");
    // In batch mode TYPE, PORT and RETR arrive without waiting for answers. All the replies, in
    // the order of the commands, must then be read even though the first is a refusal, or a
    // leftover one would be taken for the answer to the next command.
    answer("504 No\r\n200 Port\r\n150 Opening\r\n425 No connection");
    EXPECT_THAT(until_quiet(), EndsWith("425 No connection\nftp> "));
    EXPECT_EQ(read_file("here/keep"), "mine");
}

TEST_F(FtpClientAlone, ServerThatCannotConnectEndsTheWait)
{
    type("get keep\n");
    agree_to("RETR keep");
    // No data connection is ever made. The client must notice the 425 on the control connection
    // while it waits for the call, and must not have touched "keep" by then.
    advance(5000);
    answer("425 No connection");
    EXPECT_THAT(until_quiet(), EndsWith("425 No connection\nRETR keep: Error/abort during data transfer\nftp> "));
    EXPECT_EQ(read_file("here/keep"), "mine");
}

TEST_F(FtpClientAlone, ServersNamesStayInTheCurrentDirectory)
{
    // The server's names are sent back unchanged in RETR, but the local name is what follows the
    // last slash or backslash. The entry ".." leaves no usable name and is skipped, so the request
    // after ../up is for c:\dos.
    type("mget *\n");
    serve("NLST *", "../up\r\n..\r\nc:\\dos\r\n");
    serve("RETR ../up", "1");
    serve("RETR c:\\dos", "2");
    until_quiet();
    EXPECT_EQ(read_file("here/up") + read_file("here/dos"), "12");
    EXPECT_FALSE(exists("up"));
}

TEST_F(FtpClientAlone, AbortResetsAGetAndEndsAPut)
{
    // Runs the command directly on the console's interpreter, because what is typed goes to the
    // FTP session.
    const auto abort = [] {
        console_run_line("abort 1");
        settle();
    };
    type("mget *\n");
    serve("NLST *", "a\r\nb\r\n");
    OwnedSocket data = connect_for("RETR a");
    settle();
    abort();
    Packet piece;
    // An aborted get resets the data connection, which the sending side sees as an error. The 426
    // is then read, and the prompt returns without a request for b.
    EXPECT_EQ(sock_recv_buf(data, piece), -1);
    answer("426 Cut off");
    EXPECT_THAT(until_quiet(), EndsWith("RETR a: Error/abort during data transfer\n426 Cut off\nftp> "));

    write_file("here/big", std::string(200'000, 'x'));
    type("mput big keep\n");
    data = connect_for("STOR big");
    // The test reads nothing during this second, so the client can send no more than the buffers
    // hold and is still in the middle of the file when the abort comes.
    advance(1000);
    abort();
    size_t received = 0;
    long length = 0;
    while ((length = sock_recv_buf(data, piece)) > 0)
        received += static_cast<size_t>(length);
    // An aborted put ends in an orderly way: what was already sent can be read and is followed by
    // 0, not by an error. The test has to notice the loss by the length.
    EXPECT_EQ(length, 0);
    EXPECT_LT(received, 200'000u);
    answer("226 Stored");
    EXPECT_THAT(until_quiet(), EndsWith("STOR big: Error/abort during data transfer\nftp> "));

    // Both files are fetched here, so an earlier abort does not carry over to the next command.
    type("mget *\n");
    serve("NLST *", "a\r\nb\r\n");
    serve("RETR a", "1");
    serve("RETR b", "2");
    until_quiet();
    session_switch_to(session_console);
    screen();
    EXPECT_EQ(run("abort 1"), "No active transfer\n");
    EXPECT_EQ(run("abort 0"), "Not an active FTP session\n");
}

}  // namespace
}  // namespace zav::test
