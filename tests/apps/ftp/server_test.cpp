/*
 * Tests the station's FTP server by speaking the protocol to it directly. FtpServer holds a
 * control connection over loopback and checks replies, access rights, listings, text conversion
 * and both ways of making a data connection. FarClient builds its TCP segments itself on a
 * simulated link, so it can leave calls unanswered or vanish in the middle of a command. In both,
 * a reply left unread would be taken for the answer to the next command, so the helpers keep
 * commands and replies in step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>

#include "apps/ftp/access.h"
#include "apps/ftp/protocol.h"
#include "kernel/users.h"
#include "platform/clock.h"
#include "tests/apps/ftp/fixture.h"
#include "tests/support/link.h"

namespace zav::test {
namespace {

using namespace std::string_literals;

class FtpServer : public FtpScenario {
protected:
    void SetUp() override
    {
        FtpScenario::SetUp();
        // Taken before the connection exists, so that a later match shows the whole session to be
        // gone.
        idle = resources();
        control = sock_create(sock_family::internet, sock_kind::stream);
        ASSERT_TRUE(sock_connect(control, ipsock{LOCALHOST, 21}));
        ASSERT_THAT(reply(), StartsWith("220  FTP version 911229 (ZANDUR v2.0m) ready on "));
    }

    std::string reply() { return next_line(control); }

    // Reads a single line. Where the server sends more, as after a transfer, the caller must take
    // the rest with reply().
    std::string say(const std::string& line)
    {
        sock_send_data(control, as_bytes(line + "\r\n"));
        return reply();
    }

    // Hands back the answer to PASS unchecked, so that a caller can also try logins that fail or
    // are restricted.
    std::string log_in(const std::string& user, const std::string& password)
    {
        EXPECT_EQ(say("USER " + user), "331 Enter PASS command");
        return say("PASS " + password);
    }

    // The data connection for a command that the server accepts, whose 150 reply may begin with a warning.
    OwnedSocket transfer(const std::string& command, const std::string& warning = "")
    {
        // Listening must begin before PORT is sent, since the server calls as soon as it accepts
        // the command. Every transfer gets a port of its own, the first 4 * 256 + 1 = 1025, so
        // that remains of an earlier connection cannot interfere.
        OwnedSocket data = listen_on(4 * 256 + ++transfers);
        EXPECT_EQ(say("PORT 127,0,0,1,4," + std::to_string(transfers)), "200 Port command okay");
        std::string opening = say(command);
        if (!warning.empty()) {
            EXPECT_EQ(opening, "150-" + warning);
            opening = reply();
        }
        EXPECT_THAT(opening, StartsWith("150 Opening data connection for "));
        EXPECT_TRUE(sock_accept(data));
        // In active mode the server calls from port 20, the FTP data port.
        EXPECT_EQ(sock_peer_ip(data).port, 20);
        return data;
    }

    // Stops at the end of the data as well as at an error and does not tell them apart; the reply
    // on the control connection shows which it was.
    static std::string receive_all(const Socket& data)
    {
        std::string text;
        for (Packet piece; sock_recv_buf(data, piece) > 0;)
            text += buf_to_bytes(piece);
        return text;
    }

    std::string fetch(const std::string& command, const std::string& warning = "")
    {
        const std::string text = receive_all(transfer(command, warning));
        EXPECT_EQ(reply(), "226 File sent OK");
        return text;
    }

    // Where PASV says that the server listens.
    ipsock passive()
    {
        const std::string answer = say("PASV");
        const std::string prefix = "227 Entering Passive Mode (";
        EXPECT_THAT(answer, StartsWith(prefix));
        EXPECT_THAT(answer, EndsWith(")"));
        // Without the prefix and the closing parenthesis the text has the form of a PORT argument,
        // so the server's own parser can read it.
        const std::optional<ipsock> port =
            ftpsrv_parse_port(answer.substr(prefix.size(), answer.size() - prefix.size() - 1));
        EXPECT_TRUE(port);
        return port.value_or(ipsock());
    }

    // Gives an empty socket if the call is refused. With "from" the call comes from that local
    // address and port, which lets the station pose as another host.
    static OwnedSocket call(ipsock where, std::optional<ipsock> from = std::nullopt)
    {
        OwnedSocket data = sock_create(sock_family::internet, sock_kind::stream);
        if (from)
            sock_bind(data, *from);
        return sock_connect(data, where) ? std::move(data) : OwnedSocket();
    }

    std::string store(const std::string& name, std::string_view contents)
    {
        // The temporary data socket closes at the end of this statement, which tells the server
        // that the file is complete; without that the reply would not come.
        sock_send_data(transfer("STOR " + name), as_bytes(contents));
        return reply();
    }

    std::string idle;
    OwnedSocket control;
    u16 transfers = 0;
};

TEST_F(FtpServer, Dialogue)
{
    const std::string pub = path("pub");
    const std::pair<std::string, std::string> dialogue[] = {
        {"", "500 Unknown command"},
        {"LIST", "530 Please log in with USER and PASS"},
        {"PASS Secret", "503 Login with USER first."},
        {"USER Joe", "331 Enter PASS command"},
        {"PASS secret", "550 Permission denied"},
        {"NOOP", "200 NOOP ok"},
        {"PWD", "530 Please log in with USER and PASS"},
        {"PASS Secret", "230 Logged in"},
        {"ACCT x", "502 Command not yet implemented"},
        {"NAME x", "502 Command not yet implemented"},
        {"TYPE I", "200 Type i OK"},
        {"TYPE L 8", "200 Type 8 OK"},
        {"TYPE L 7", "501 Only logical bytesize 8 supported"},
        {"TYPE L", "501 Only logical bytesize 8 supported"},
        {"TYPE E", "501 Unknown type \"e\""},
        {"STRU F", "200 Ok"},
        {"MODE B", "500 Unsupported command or option"},
        {"PORT 127,0,0,1,4", "501 Bad port syntax"},
        {"PORT 127,0,0,1,256,1", "501 Bad port syntax"},
        {"PORT 126,255,255,257,4,1", "501 Bad port syntax"},
        {"PORT 127,0,0,1,-4,1", "501 Bad port syntax"},
        {"PORT 192,0,2,9,0,25", "550 Permission denied"},
        {"MKD", "500 Unknown command"},
        {"MKD Sub", "200 MKD ok"},
        {"XMKD sub", "553 Can't create \"" + pub + "/sub\": File exists"},
        {"CWD sub", "257 \"" + pub + "/sub\" is current directory"},
        {"CWD ../readme.txt", "553 Can't read directory \"" + pub + "/readme.txt\": Not a directory"},
        {"CWD ..", "257 \"" + pub + "\" is current directory"},
        {"NOOP", "200 NOOP ok"},
        {"RETR sub", "550 Can't read file \"" + pub + "/sub\": Is a directory"},
        {"RETR " + std::string(250, 'x'),
         "550 Can't read file \"" + pub + '/' + std::string(250, 'x') + "\": No such file or directory"},
        {"XRMD sub", "250 File deleted"},
        {"RMD sub", "550 Delete failed: No such file or directory"},
        {"PWD" + std::string(508, ' ') + "DELE readme.txt", "500 Unknown command"},
        {"USER bob", "331 Enter PASS command"},
        {"PASS wrong", "550 Permission denied"},
        {"DELE README.txt", "250 File deleted"},  // still with joe's rights
        {"PASS PLAIN", "230 Logged in"},
        {"QUIT", "221 Goodbye!"},
    };
    for (const auto& [command, answer] : dialogue)
        EXPECT_EQ(say(command), answer) << command;
    // next_line() gives "(end)" when no further line comes: the server has hung up after QUIT.
    EXPECT_EQ(reply(), "(end)");
    // The test's own socket counts among the resources too, so it must go before the comparison.
    control.reset();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpServer, NoPathLeadsOutOfTheUsersDirectories)
{
    // Its name begins with "pub", so comparing paths as bare prefixes would let it through.
    write_file("public/x", "");
    write_file("PUB/x", "");  // beside "pub"
    write_file("EXTRA/x", "far");
    log_in("joe", "Secret");
    // The s suffix keeps the whole literal: "..\0/x"s has five characters, whereas an ordinary C
    // string would end at the NUL.
    for (const std::string& outside : {"../ftpusers"s, "..\\ftpusers"s, "sub/../../ftpusers"s, path("ftpusers"), "/"s,
                                       "../public/x"s, "../p*"s, "..\0"s, "..\0/x"s, "a+b"s}) {
        for (const std::string verb : {"RETR ", "LIST ", "NLST ", "CWD ", "STOR ", "DELE ", "MKD ", "RMD "}) {
            if (verb != "CWD " || outside != "/") {  // on the way to the user's directories
                EXPECT_EQ(say(verb + outside), "550 Permission denied") << verb << outside;
            }
        }
    }
    EXPECT_EQ(fetch("RETR ../extra/x"), "far");

    // Asks the access check directly, with directory lists that no user in the fixture has. While
    // "pub" and "PUB" both exist they are two directories, but with only "EXTRA" on the disk,
    // "Extra" and "extra" both mean that one. Empty entries, as in ";;", grant nothing.
    const auto may_read = [&](const std::string& home, const char* name) {
        return ftpsrv_path_allowed(home, PERM_READ, file_operation::read, path(name));
    };
    EXPECT_FALSE(may_read(path("pub"), "PUB/x"));
    EXPECT_FALSE(may_read(path("PUB"), "pub/readme.txt"));
    EXPECT_FALSE(may_read(path("pub") + ";;", "ftpusers"));
    EXPECT_TRUE(may_read(path("Extra") + '/', "extra"));
    EXPECT_TRUE(may_read("/", "ftpusers"));
}

TEST_F(FtpServer, TheWayToTheUsersDirectoriesMayBeWalkedButNothingThereSeen)
{
    write_file("other/x", "");
    write_file("EXTRA/x", "far");
    const std::string pub = path("pub");
    const std::string above = pub.substr(0, pub.rfind('/'));
    log_in("joe", "Secret");
    EXPECT_EQ(say("CWD /"), "257 \"/\" is current directory");
    std::string walked;
    // Goes down from the root one directory at a time, since every directory above "pub" must let
    // itself be entered by name.
    for (const std::string& step : txt_split(above, "/")) {
        walked += '/' + step;
        EXPECT_EQ(say("CWD " + step), "257 \"" + txt_lower(walked) + "\" is current directory");  // as typed
    }
    // Entering is all that is allowed up here: listing, reading and changing are refused, and so
    // is a directory that leads to none of the user's own.
    for (const char* command : {"LIST", "NLST -a", "LIST .", "RETR ftpusers", "STOR ftpusers", "STOR new",
                                "DELE ftpusers", "MKD new", "RMD other", "CWD other"})
        EXPECT_EQ(say(command), "550 Permission denied") << command;
    EXPECT_EQ(say("CWD extra"), "257 \"" + txt_lower(above) + "/extra\" is current directory");
    EXPECT_EQ(say("CWD ../pub"), "257 \"" + txt_lower(pub) + "\" is current directory");
    EXPECT_EQ(fetch("NLST"), "readme.txt\r\n");

    EXPECT_FALSE(ftpsrv_path_allowed(pub, 0, file_operation::enter, above));
    EXPECT_FALSE(ftpsrv_path_allowed(pub, PERM_READ, file_operation::read, above));
    EXPECT_TRUE(ftpsrv_path_allowed(pub, PERM_READ, file_operation::enter, above));
    // The path without its last letter is a prefix of the user's directory but no parent of it, so
    // it is not on the way.
    EXPECT_FALSE(ftpsrv_path_allowed(pub, PERM_READ, file_operation::enter, pub.substr(0, pub.size() - 1)));
}

TEST_F(FtpServer, ListingsPassOverLsOptionsAndNameEntriesFromWhereTheClientIs)
{
    write_file("pub/Tree/T1.TXT", "1");
    write_file("pub/Tree/t2.txt", "2");
    write_file("pub/Tree/Deeper/x", "");
    log_in("joe", "Secret");
    const std::string tree = "tree/deeper/\r\ntree/t1.txt\r\ntree/t2.txt\r\n";
    // Words that start with a dash are dropped. A directory is listed by its contents, and every
    // name carries the path as the client wrote it, so that it can be used in RETR unchanged. A
    // name that matches nothing gives an empty listing that still ends with 226.
    const std::pair<std::string, std::string> listings[] = {
        {"NLST", "readme.txt\r\ntree/\r\n"},
        {"NLST -CF", "readme.txt\r\ntree/\r\n"},
        {"NLST .", "readme.txt\r\ntree/\r\n"},
        {"NLST tree/*", tree},
        {"NLST tree", tree},
        {"NLST -a tree/", tree},
        {"NLST tree/t?.txt", "tree/t1.txt\r\ntree/t2.txt\r\n"},
        {"NLST ../pub/r*", "../pub/readme.txt\r\n"},
        {"NLST readme.txt", "readme.txt\r\n"},
        {"NLST tree/none", ""},
    };
    for (const auto& [command, names] : listings)
        EXPECT_EQ(fetch(command), names) << command;
    EXPECT_THAT(fetch("LIST -a"), testing::ContainsRegex("^-[-rwx]{9} .* readme.txt\r\nd[-rwx]{9} .* tree\r\n$"));
    EXPECT_THAT(fetch("LIST -la tree"),
                testing::ContainsRegex("^d[-rwx]{9} .* deeper\r\n-.* t1.txt\r\n-.* t2.txt\r\n$"));
}

TEST_F(FtpServer, ListIsTheLongFormOfLsThatClientsParse)
{
    write_file("pub/Sub/x", "");
    // Fixed modes make the first column independent of the umask.
    ASSERT_EQ(chmod(path("pub/ReadMe.TXT").c_str(), 0640), 0);
    ASSERT_EQ(chmod(path("pub/Sub").c_str(), 0750), 0);
    // This is 5 March 2024, 09:07 local time: months count from 0 and years from 1900, and the -1
    // leaves daylight saving to mktime().
    std::tm long_ago{.tm_min = 7, .tm_hour = 9, .tm_mday = 5, .tm_mon = 2, .tm_year = 124, .tm_isdst = -1};
    const std::time_t old = std::mktime(&long_ago);
    const std::time_t recent = pc_calendar_now() - 3600;
    const timespec old_times[2] = {{old, 0}, {old, 0}};
    const timespec recent_times[2] = {{recent, 0}, {recent, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("pub/ReadMe.TXT").c_str(), old_times, 0), 0);
    // The time of the directory has to be set after "x" was created in it, because adding an entry
    // changes it.
    ASSERT_EQ(utimensat(AT_FDCWD, path("pub/Sub").c_str(), recent_times, 0), 0);
    // The size of a directory depends on the file system, so the expected line takes it from
    // stat().
    struct stat sub {};
    ASSERT_EQ(stat(path("pub/Sub").c_str(), &sub), 0);
    std::array<char, 32> when{};
    ASSERT_NE(std::strftime(when.data(), when.size(), "%b %d %H:%M", std::localtime(&recent)), 0U);

    const std::string file = "-rw-r-----    1 ftp      ftp             8 Mar 05  2024 readme.txt\r\n";
    const std::string directory = txt_printf("drwxr-x---    2 ftp      ftp      %8lld %s sub\r\n",
                                             static_cast<long long>(sub.st_size), when.data());
    log_in("joe", "Secret");
    EXPECT_EQ(fetch("LIST"), file + directory);
    EXPECT_EQ(fetch("LIST -l readme.txt"), file);
    EXPECT_THAT(fetch("LIST sub"),
                testing::ContainsRegex("^-[-rwx]{9}    1 ftp      ftp             0 [A-Z][a-z]{2} .* x\r\n$"));
    EXPECT_EQ(fetch("LIST none"), "");
    EXPECT_EQ(say("TYPE I"), "200 Type i OK");
    EXPECT_EQ(fetch("LIST readme.txt"), file);  // a listing is text, whatever the type
}

TEST_F(FtpServer, PassiveTransfers)
{
    log_in("joe", "Secret");
    ipsock where = passive();
    EXPECT_EQ(where.address, LOCALHOST);
    {
        // Here the client calls before it sends the command; the block closes the socket again
        // before the same port is tried once more.
        const OwnedSocket data = call(where);
        ASSERT_TRUE(data);
        EXPECT_THAT(say("RETR readme.txt"), StartsWith("150 Opening data connection for RETR "));
        EXPECT_EQ(receive_all(data), "one\r\ntwo\r\n");
        EXPECT_EQ(reply(), "226 File sent OK");
    }
    EXPECT_FALSE(call(where));  // for one transfer only

    where = passive();
    EXPECT_THAT(say("STOR new"), StartsWith("150 "));  // the client may call after the command
    sock_send_data(call(where), as_bytes("x\r\n"));
    EXPECT_EQ(reply(), "226 File received OK");
    EXPECT_EQ(read_file("pub/new"), "x\n");

    // A new PASV closes the port of the one before, and PORT closes it as well, so at most one
    // offer is open at a time.
    const ipsock first = passive();
    const ipsock second = passive();
    EXPECT_NE(first.port, second.port);
    EXPECT_FALSE(call(first));
    EXPECT_EQ(say("PORT 127,0,0,1,4,9"), "200 Port command okay");
    EXPECT_FALSE(call(second));
    EXPECT_EQ(fetch("NLST"), "new\r\nreadme.txt\r\n");

    where = passive();
    // An offer that was not taken up must end with the session, or its listening socket would
    // remain.
    EXPECT_EQ(say("QUIT"), "221 Goodbye!");
    EXPECT_EQ(reply(), "(end)");
    EXPECT_FALSE(call(where));
    control.reset();
    EXPECT_TRUE(eventually([&] { return resources() == idle; }));
}

TEST_F(FtpServer, PassiveWaitTakesNoStrangerAndEndsAfterAMinute)
{
    const Link link;  // the station's second address, 192.0.2.1, is a stranger's to the client at 127.0.0.1
    log_in("joe", "Secret");
    ipsock where = passive();
    EXPECT_THAT(say("RETR readme.txt"), StartsWith("150 "));
    const i64 asked_us = pc_clock_us();
    advance(30'000);
    // A stranger calls halfway through the wait and gets no data. The call must neither end the
    // wait nor start it afresh: the 425 still comes 60 to 61 seconds after the command.
    EXPECT_EQ(receive_all(call(where, ipsock{STATION_IP, 3001})), "");
    EXPECT_EQ(reply(), "425 Data connection reset");
    const i64 waited_ms = (pc_clock_us() - asked_us) / 1000;
    EXPECT_GE(waited_ms, 60'000);
    EXPECT_LT(waited_ms, 61'000);
    EXPECT_FALSE(call(where));
    EXPECT_EQ(say("PWD"), "257 \"" + path("pub") + "\" is current directory");

    where = passive();
    EXPECT_THAT(say("RETR readme.txt"), StartsWith("150 "));
    // The same offer outlives the stranger's call and then serves the real client.
    EXPECT_EQ(receive_all(call(where, ipsock{STATION_IP, 3002})), "");
    EXPECT_EQ(receive_all(call(where)), "one\r\ntwo\r\n");
    EXPECT_EQ(reply(), "226 File sent OK");
}

TEST_F(FtpServer, RightsDecideWhatMayBeChanged)
{
    // ann has no entry of her own and falls under the * entry, which allows reading whatever the
    // password.
    log_in("ann", "x");
    for (const char* command : {"STOR new", "MKD new", "DELE readme.txt", "RMD ."})
        EXPECT_EQ(say(command), "550 Permission denied") << command;

    log_in("bob", "plain");
    EXPECT_EQ(store("new", "x"), "226 File received OK");
    EXPECT_EQ(say("MKD sub"), "200 MKD ok");
    // bob may create but not overwrite or delete, and that holds for what he has just made
    // himself.
    for (const char* command : {"STOR new", "STOR readme.txt", "DELE new", "RMD sub"})
        EXPECT_EQ(say(command), "550 Permission denied") << command;
}

TEST_F(FtpServer, TextTravelsWithCrLfAndIsStoredWithLf)
{
    const std::string long_line(2047, 'x');  // its CR LF straddles two reads
    write_file("pub/dos", "a\r\n" + long_line + "\r\nb\n");
    log_in("joe", "Secret");
    EXPECT_EQ(fetch("NLST"), "dos\r\nreadme.txt\r\n");
    EXPECT_EQ(fetch("RETR dos"), "a\r\r\n" + long_line + "\r\r\nb\r\n");  // a CR of the file is its own
    // The name is matched without regard to case, so this replaces ReadMe.TXT instead of making a
    // second file beside it.
    EXPECT_EQ(store("README.TXT", "1\r\n"), "226 File received OK");
    EXPECT_EQ(read_file("pub/ReadMe.TXT"), "1\n");

    say("TYPE I");
    EXPECT_EQ(store("raw", "\x80\r\n"), "226 File received OK");
    EXPECT_EQ(fetch("RETR raw"), "\x80\r\n");
    say("TYPE A");
    EXPECT_EQ(fetch("RETR raw", "Warning: type is ASCII and " + path("pub/raw") + " appears to be binary"),
              "\x80\r\r\n");
    // Shows that the warning has left no extra line behind and that replies still match commands.
    EXPECT_EQ(say("PWD"), "257 \"" + path("pub") + "\" is current directory");
}

TEST_F(FtpServer, StoreThatNeverStartsChangesNothing)
{
    log_in("joe", "Secret");
    // Nobody listens on 9 * 256 + 9 = 2313, so the data connection fails. The server must not open
    // the file for writing before that connection stands, or the old contents would be lost and an
    // empty "new" would appear.
    say("PORT 127,0,0,1,9,9");
    for (const char* command : {"STOR readme.txt", "STOR new"}) {
        EXPECT_THAT(say(command), StartsWith("150 "));
        EXPECT_EQ(reply(), "425 Data connection reset");
    }
    settle();
    EXPECT_EQ(read_file("pub/ReadMe.TXT"), "one\ntwo\n");
    EXPECT_FALSE(exists("pub/new"));
}

TEST_F(FtpServer, FailedTransferIsNoSuccess)
{
    ASSERT_EQ(symlink("/dev/full", path("pub/full").c_str()), 0);
    // The link can be opened, but reading from its start fails, so the error comes only once the
    // transfer is under way.
    ASSERT_EQ(symlink("/proc/self/mem", path("pub/unreadable").c_str()), 0);
    log_in("joe", "Secret");
    for (const char* type : {"TYPE A", "TYPE I"}) {
        say(type);
        EXPECT_EQ(store("full", "x"), "552 Write error: No space left on device");

        OwnedSocket data = transfer("STOR cut");
        sock_send_data(data, as_bytes("what arrived"));
        // Gives the server time to write what has arrived before the connection is reset; the
        // partial file is kept, but the reply reports a failure.
        advance(1000);
        sock_shutdown(data, sock_how::both);
        EXPECT_EQ(reply(), "552 Write error: Connection reset");
        EXPECT_EQ(read_file("pub/cut"), "what arrived");

        // Port 10 * 256 + 0 = 2560 really does listen, so the 425 cannot come from a refused call.
        // It is closed at the end of the round because the next one uses the same port.
        data = listen_on(2560);
        say("PORT 127,0,0,1,10,0");
        EXPECT_THAT(say("RETR unreadable"), StartsWith("150 "));
        EXPECT_EQ(reply(), "425 Data connection reset");
        settle();
        data.reset();
    }
}

TEST_F(FtpServer, ShortOfMemoryACallerIsTurnedAwayWithAWholeLine)
{
    // With the threshold at its highest value the server takes memory to be short and turns new
    // callers away. The session opened in SetUp() is not affected and is used again at the end.
    const i32 threshold = std::exchange(mem_threshold, INT32_MAX);
    const OwnedSocket refused = sock_create(sock_family::internet, sock_kind::stream);
    ASSERT_TRUE(sock_connect(refused, ipsock{LOCALHOST, 21}));
    EXPECT_EQ(next_line(refused), "421 System overloaded, try again later");
    EXPECT_EQ(sock_get_byte(refused), std::nullopt);
    mem_threshold = threshold;
    EXPECT_EQ(say("USER joe"), "331 Enter PASS command");
}

TEST_F(FtpServer, OnlyAGuestsPasswordIsLogged)
{
    run("log " + path("log"));
    EXPECT_EQ(log_in("Anonymous", "me@example.org"), "230 Logged in as anonymous, restrictions apply");
    // A name without an entry may be a slip of a real user, whose password would then stand in the
    // log; it is replaced by *. Only the guest's password, by custom a mail address, is written
    // out.
    log_in("jeo", "Secret");
    log_in("joe", "Secret");
    settle();
    const std::string log = read_file("log");
    EXPECT_THAT(log, HasSubstr("anonymous logged in, ID me@example.org\n"));
    EXPECT_THAT(log, HasSubstr("jeo logged in, ID *\n"));
    EXPECT_THAT(log, EndsWith("joe logged in\n"));
}

// A client beyond if0 that speaks TCP by hand, so that the SYNs to its data port can go unanswered.
class FarClient : public FtpScenario {
protected:
    static constexpr u16 DATA_PORT = 1025;
    // The bits as they stand in the TCP header. FIN being 1, hear() can add the masked bit
    // directly as the one sequence number that a FIN takes up.
    enum flag : u8 { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10 };

    void SetUp() override
    {
        FtpScenario::SetUp();
        link.emplace();
        run("route add 192.0.2.0/24 if0");
        // Recorded after the link and the route are set up but before the login, so that it
        // matches again once the session alone has gone.
        idle = resources();
        log_in();
    }

    // On a control connection of its own.
    void log_in()
    {
        // A new port for each login keeps late segments of the previous connection apart from the
        // new one.
        ++control_port;
        next = 1000;
        received.clear();
        data_calls = 0;
        send(SYN);
        // A SYN takes up one sequence number although it carries no data; send() counts data
        // alone, so the caller adds it, and likewise for a FIN.
        ++next;
        hear();
        // hear() acknowledges only data and a FIN, so the answer to the server's SYN is sent here
        // to complete the handshake.
        send(ACK);
        ASSERT_THAT(line(), StartsWith("220 "));
        say("USER joe");
        ASSERT_EQ(say("PASS Secret"), "230 Logged in");
    }

    void TearDown() override
    {
        link.reset();
        FtpScenario::TearDown();
    }

    void send(u8 flags, std::string_view data = {})
    {
        // A header of five 32-bit words without options: 5 << 12 | ACK gives 0x5010, the length in
        // the top four bits and the flags at the bottom. After the window of 8192 come checksum
        // and urgent pointer, both zero here.
        const Frame header = be16(control_port) + be16(FTP_CONTROL_PORT) + be32(next) + be32(heard_up_to) +
                             be16(5 << 12 | flags) + be16(8192) + be32(0);
        link->inject(tcp_datagram({}, header + text(data)));
        next += static_cast<u32>(data.size());
    }

    // Takes what the station has sent, and acknowledges what came on the control connection.
    void hear()
    {
        for (const Frame& datagram : link->take()) {
            const Frame segment = ip_payload(datagram);
            const u8 flags = segment[13];
            // Whatever is not for the control port concerns a data connection. Its SYNs are
            // counted, repeats included, but get no answer.
            if (get16(segment, 2) != control_port) {
                data_calls += (flags & SYN) != 0;
                continue;
            }
            const u32 seq = get32(segment, 4);
            // The header length is given in 32-bit words, so a value of 5 puts the data at byte
            // 20.
            const Frame data = slice(segment, (segment[12] >> 4) * 4);
            if (flags & SYN)
                heard_up_to = seq + 1;
            else if (seq == heard_up_to)
                heard_up_to += static_cast<u32>(data.size()) + (flags & FIN);
            else
                continue;
            received.append(data.begin(), data.end());
            if (!data.empty() || (flags & FIN))
                send(ACK);
        }
    }

    // The next line from the server, or "(none)" if none has come in that time.
    std::string line(i64 patience_ms = 1000)
    {
        // Returns at once if a whole line is already buffered. Otherwise it moves on in steps of
        // 100 ms, at most eleven of them with the default patience.
        for (i64 waited = 0; received.find("\r\n") == std::string::npos && waited <= patience_ms; waited += 100) {
            advance(100);
            hear();
        }
        const size_t end = received.find("\r\n");
        if (end == std::string::npos)
            return "(none)";
        std::string first = received.substr(0, end);
        received.erase(0, end + 2);
        return first;
    }

    std::string say(std::string_view command)
    {
        send(PSH | ACK, std::string(command) + "\r\n");
        return line();
    }

    std::optional<Link> link;
    std::string idle;
    u16 control_port = 4999;
    u32 next = 0;  // our next sequence number
    u32 heard_up_to = 0;
    std::string received;
    int data_calls = 0;
};

// A client that stays is served in turn, however many commands it sends at once.
TEST_F(FarClient, DataPortThatNeverAnswersIsGivenUpAfterAMinute)
{
    EXPECT_EQ(say("PORT 192,0,2,2,4,1"), "200 Port command okay");
    // Three commands go out in one segment, and the server must take them one after the other. The
    // port given is 4 * 256 + 1 = 1025, whose SYNs stay unanswered: at least three are seen within
    // 55 seconds, and the 425 follows in the next ten. STOR then has a full wait of its own, and
    // PWD is answered last.
    EXPECT_THAT(say("RETR readme.txt\r\nSTOR new\r\nPWD"), StartsWith("150 Opening data connection for RETR "));
    EXPECT_EQ(line(55'000), "(none)");
    EXPECT_GE(data_calls, 3);
    EXPECT_EQ(line(10'000), "425 Data connection reset");
    EXPECT_THAT(line(), StartsWith("150 Opening data connection for STOR "));
    EXPECT_EQ(line(55'000), "(none)");
    EXPECT_EQ(line(10'000), "425 Data connection reset");
    EXPECT_EQ(line(), "257 \"" + path("pub") + "\" is current directory");
    EXPECT_FALSE(exists("pub/new"));
}

// Whatever it was sent, the session of a client that has gone ends at once. After a reset it does nothing more of
// what was sent; after a close it may, since that came first.
TEST_F(FarClient, ASessionEndsAtOnceWhenItsClientGoesWhileADataConnectionIsMade)
{
    // Forty transfers that could each wait a minute for a data connection, far more than the five
    // seconds allowed below, so working through them would be noticed.
    std::string transfers;
    for (int times = 0; times < 20; ++times)
        transfers += "STOR new\r\nRETR readme.txt\r\n";
    int round = 0;
    for (const bool passive : {false, true}) {
        for (const u8 end : {RST, FIN}) {
            if (round++ > 0)
                log_in();
            EXPECT_THAT(say(passive ? "PASV" : "PORT 192,0,2,2,4,1"), StartsWith(passive ? "227 " : "200 "));
            EXPECT_THAT(say(transfers + "DELE readme.txt"), StartsWith("150 ")) << passive << end;
            send(end | ACK);
            // A FIN takes up a sequence number and a reset does not.
            next += end == FIN;
            EXPECT_TRUE(eventually(
                [&] {
                    // The server's closing segments have to be acknowledged on every try, or its
                    // side of the connection would stay open and the resources would not return.
                    hear();
                    return resources() == idle;
                },
                5000))
                << passive << end;
            if (end == RST) {
                // After a reset the transfers still waiting must not start: there is at most the
                // one SYN already sent for PORT, and none with PASV, where the client is the one
                // to call.
                EXPECT_LE(data_calls, passive ? 0 : 1) << passive;
                EXPECT_TRUE(exists("pub/ReadMe.TXT")) << passive;
            }
            // After a close the DELE may have been carried out, so the file is put back for the
            // next round.
            write_file("pub/ReadMe.TXT", "one\ntwo\n");
            EXPECT_FALSE(exists("pub/new"));
        }
    }
}

}  // namespace
}  // namespace zav::test
