// What the mailbox's scenarios share: a station with users and mail, and visitors who come by telnet or by radio.
// The radio port is a tunnel to the station itself, so it hears whatever it sends.
#pragma once

#include "mail/mailbox/session.h"
#include "tests/mail/fixture.h"

namespace zav::test {

inline const std::string WILL_ECHO = "\xff\xfb\x01";
inline const std::string WONT_ECHO = "\xff\xfc\x01";
inline const std::string DENIED = "Permission denied.\n>\n";
inline const std::string HOW_TO_END = "Terminate with /EX or ^Z in first column (^A aborts):\n";

// Lines end in '\n' here, whatever they end in on the way.
class Visitor {
public:
    Visitor() : Visitor(sock_family::internet, ipsock{}, ipsock{LOOPBACK, 23}) {}

    explicit Visitor(const std::string& name, const std::string& password = "pw") : Visitor()
    {
        say(name);
        greeting = say(password);
    }

    explicit Visitor(const ax25_addr& call)
        : Visitor(sock_family::ax25, ax25_endpoint{call, "ax0"}, ax25_endpoint{ax25_addr_make("N0BBS"), "ax0"})
    {
    }

    std::string type(const std::string& keys)
    {
        sock_put_string(socket_, keys);
        sock_flush_out(socket_);
        return heard();
    }

    std::string say(const std::string& line) { return type(line + '\n'); }

    // A gateway sends every two seconds.
    std::string heard()
    {
        std::string all;
        for (Scenario::advance(2500); waiting(); Scenario::advance(2500)) {
            while (waiting())
                all += sock_get_char(socket_).value_or('?');
        }
        return all;
    }

    bool hung_up_on()
    {
        const Alarm limit(1000);
        sock_errno = 0;
        return !sock_get_char(socket_) && sock_errno != SOCK_TIMED_OUT;
    }

    void leave(sock_how how = sock_how::sending)
    {
        sock_shutdown(socket_, how);
        socket_.reset();
        Scenario::advance(2500);
    }

    std::string greeting;

private:
    Visitor(sock_family family, const sock_addr& from, const sock_addr& to)
        : socket_(sock_create(family, sock_kind::stream))
    {
        if (family == sock_family::ax25)
            sock_bind(socket_, from);
        EXPECT_TRUE(sock_connect(socket_, to));
        sock_mode_set(socket_, sock_mode::ascii);
        greeting = heard();
    }

    bool waiting() const { return socket_ && (socket_->input || sock_qlen(socket_, sock_direction::input) > 0); }

    OwnedSocket socket_;
};

// A message as delivery stores it. `headers` are whole lines.
inline std::string letter(const std::string& subject, const std::string& body = "text\n",
                          const std::string& headers = "")
{
    return "From bob@here.test Sat Dec  5 16:13:51 2026\nDate: Sat, 05 Dec 2026 16:13:51 UTC\nFrom: bob@here.test\n"
           "Subject: " +
           subject + '\n' + headers + '\n' + body + '\n';
}

class Mailbox : public MailScenario {
protected:
    static constexpr unsigned FILES = PERM_READ | PERM_CREATE | PERM_WRITE;

    void SetUp() override
    {
        MailScenario::SetUp();
        write_file("domain.txt", "here.test. IN A 127.0.0.1\nfar.test. IN A 192.0.2.9\n");
        write_file("spool/areas", "all  Bulletins\nrec.photography\tPictures\n");
        write_file("home/note.txt", "a note\n");
        add_user("alice", FILES);
        add_user("n0sys", FILES | PERM_SYSOP | PERM_AX25 | PERM_TELNET);
        add_user("n0peer", PERM_BBS);
        for (const char* line :
             {"ax25 mycall n0bbs", "attach axip ax0 256 127.0.0.1", "mbox jumpstart on", "start ax25", "start telnet"})
            EXPECT_THAT(run(line), IsEmpty());
        run("log " + path("log"));
    }

    // The last line for a name holds.
    void add_user(const std::string& name, unsigned permissions, const std::string& password = "pw")
    {
        write_file("ftpusers",
                   txt_printf("%s %s %s %u\n", name.c_str(), password.c_str(), path("home").c_str(), permissions) +
                       read_file("ftpusers"));
    }

    // The envelope and then the text of every queued job, which are removed.
    std::string take_jobs()
    {
        std::string all;
        for (const std::string& envelope : files("spool/mqueue/*.wrk")) {
            const std::string job = "spool/mqueue/" + envelope.substr(0, envelope.find('.'));
            all += read_file(job + ".wrk") + "--\n" + read_file(job + ".txt");
            remove(job + ".wrk");
            remove(job + ".txt");
        }
        return all;
    }
};

}  // namespace zav::test
