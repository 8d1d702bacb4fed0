"""Mail on its way: between two stations, and to an SMTP server that is another program."""
import re
import smtplib
import socketserver
import subprocess
import threading
import time

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run, wait_for, write_files


def contents(station, name):
    path = station.root / name
    return path.read_text() if path.exists() else ""


def queue_of(station):
    return sorted(path.name for path in (station.root / "spool/mqueue").glob("[0-9]*"))


class TwoStations(Case):
    def setUp(self):
        names = "a.test. IN A 198.51.100.1\nb.test. IN A 198.51.100.2\nclub.test. IN MX 10 b.test.\n"
        startup = "start smtp\nstart pop3\nsmtp timer 1\nsmtp usemx on\n"
        self.a, self.b = self.wired_stations(
            "hostname a.test\nsmtp batch on\nsmtp gateway b.test\n" + startup, "hostname b.test\n" + startup,
            {"domain.txt": names},
            {"domain.txt": names, "alias": "all bob dan@a.test\n", "popusers": "bob:secret:\n",
             "spool/rewrite": "*@far.test $1@$h\n"})

    def await_mail(self, station, user, pattern):
        read = lambda: contents(station, f"spool/mail/{user}.txt")
        wait_for(lambda: re.search(pattern, read(), re.DOTALL), lambda: f"{pattern!r} in:\n{read()}")

    def test_relaying(self):
        jobs = {1: ("club.test", "all@club.test", "Subject: by MX\n\none\n"),
                2: ("far.test", "carol@far.test", "Return-Receipt-To: ann@a.test\nSubject: by gateway\n\ntwo\n"),
                3: ("b.test", "no.body@b.test\neve@b.test", "Subject: refused\n\nthree\n")}
        for job, (host, recipients, text) in jobs.items():
            write_files(self.a.root / "spool/mqueue", {f"{job}.txt": text, "draft": f"{host}\nann@a.test\n{recipients}\n"})
            (self.a.root / "spool/mqueue/draft").rename(self.a.root / f"spool/mqueue/{job}.wrk")

        self.await_mail(self.b, "bob", "Received: from a.test by b.test .*by MX")
        self.await_mail(self.a, "dan", "Received: from b.test by a.test .*by MX")
        self.await_mail(self.b, "carol", "by gateway")
        self.await_mail(self.a, "ann", "From: MAILER-DAEMON@b.test .*Subject: Return receipt\n")
        self.await_mail(self.b, "eve", "three")
        self.await_mail(self.a, "ann", "Failed mail.*>>> RCPT TO:<no.body@b.test>\n<<< 550 <no.body> address unknown\n")
        wait_for(lambda: queue_of(self.a) + queue_of(self.b) == [], "empty queues")

    def test_the_pop_client_polls(self):
        write_files(self.b.root, {"spool/mail/bob.txt": "From x\nSubject: one\n\n.dot\n>From me\n\nFrom y\nSubject: two\n\n"})
        self.a.command("popmail addserver b.test 1 00:00-00:00 pop3 ann bob secret")
        self.a.expect("New mail arrived for ann from mailhost b.test")
        arrived = r"From POP3@b\.test\. [^\n]{24}\n"
        self.await_mail(self.a, "ann", rf"^{arrived}Subject: one\n\n\.dot\n>From me\n\n{arrived}Subject: two\n\n\n$")
        self.assertEqual(contents(self.b, "spool/mail/bob.txt"), "")


class TwoStationsThatStoreNothing(Case):
    def test_a_refusal_calls_up_no_attempt_in_return(self):
        def files(peer):
            return {"spool/mqueue/1.wrk": f"198.51.100.{peer}\nann\nbob\n", "spool/mqueue/1.txt": "text\n",
                    "spool/mail/bob.txt/in-the-way": ""}

        startup = "log log\nstart smtp\nsmtp trace 6\n"
        a, b = self.wired_stations(startup, startup, files(2), files(1))
        a.command("smtp kick")
        wait_for(lambda: "close SMTP" in contents(b, "log"))
        b.command("smtp list")
        self.assertNotIn("smtp daemon entered", b.output)

        a.type("telnet 198.51.100.2 25\n")
        a.expect("connected to.*SMTP ready")
        a.type("quit\n")
        b.expect("smtp daemon entered")


class OtherServer(socketserver.StreamRequestHandler):
    """Keeps (recipients, text) in server.received, and answers the recipients in server.refusals with those codes."""

    def handle(self):
        recipients = []
        self.wfile.write(b"220-other\r\n220 ready\r\n")
        for line in self.rfile:
            code = 250
            if line.startswith(b"MAIL"):
                recipients = []
            elif match := re.fullmatch(rb"RCPT TO:<(.*)@.*>\r\n", line):
                code = self.server.refusals.get(match[1], 250)
                recipients += [match[1]] if code == 250 else []
            elif line == b"DATA\r\n" and not recipients:
                code = 554
            elif line == b"DATA\r\n":
                self.wfile.write(b"354 go on\r\n")
                text = b"".join(line.removeprefix(b".") for line in iter(self.rfile.readline, b".\r\n"))
                self.server.received.append((recipients, text))
            elif line == b"QUIT\r\n":
                return
            self.wfile.write(b"%d so be it\r\n" % code)


# An SMTP server that writes the client's HELO name and each message to the file argv[2].
AIOSMTPD = """
import sys
from aiosmtpd.controller import Controller

class Keep:
    async def handle_DATA(self, server, session, envelope):
        with open(sys.argv[2], "a") as kept:
            kept.write(f"HELO {session.host_name}\\n{envelope.content.decode()}")
        return "250 kept"

controller = Controller(Keep(), hostname=sys.argv[1], port=25)
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
"""


# A firewall on the host that drops whatever the station sends to port 25, and counts it.
FIREWALL = f"""
table ip firewall {{
    chain input {{
        type filter hook input priority 0;
        ip saddr {STATION_IP} tcp dport 25 counter drop
    }}
}}
"""


def dropped():
    listing = run("nft", "list", "chain", "ip", "firewall", "input")
    return int(re.search(r"counter packets (\d+)", listing)[1])


class ToAiosmtpd(Case):
    def setUp(self):
        self.zav = self.lan_station("log log\n", files={"spool/mqueue/1.wrk": f"{HOST_IP}\nann\nbob@other.test\n",
                                                         "spool/mqueue/1.txt": "Subject: s\n\ntext\n"})
        self.kept = self.directory() / "kept"
        server = subprocess.Popen(["/usr/bin/python3", "-c", AIOSMTPD, HOST_IP, self.kept], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait, PATIENCE)
        self.addCleanup(server.stdin.close)
        self.assertEqual(server.stdout.readline(), "ready\n")

    def test_a_station_without_a_name_gives_its_address(self):
        zav, kept = self.zav, self.kept
        zav.command("smtp kick")
        wait_for(lambda: queue_of(zav) == [], "an empty queue")
        self.assertRegex(kept.read_text(), rf"^HELO \[{STATION_IP}\]\n.*Subject: s\n\ntext\n")
        self.assertEqual(contents(zav, "spool/mail/ann.txt"), "")

    def test_a_server_behind_a_firewall_is_given_up_after_30_seconds_and_called_again(self):
        zav = self.zav
        run("nft", "-f", "-", input=FIREWALL)
        self.addCleanup(subprocess.run, ["nft", "delete", "table", "ip", "firewall"], capture_output=True)
        zav.command("smtp kick")
        wait_for(lambda: "Connect failed: Timeout" in contents(zav, "log"), "the call given up", timeout=45)
        self.assertRegex(contents(zav, "log"), rf" - SMTP {HOST_IP}:smtp Connect failed: Timeout\n")
        self.assertEqual(queue_of(zav), ["1.txt", "1.wrk"])
        calls = dropped()
        self.assertGreater(calls, 1)
        time.sleep(10)
        self.assertEqual(dropped(), calls)

        run("nft", "delete", "table", "ip", "firewall")
        zav.command("smtp kick")
        wait_for(lambda: queue_of(zav) == [], "an empty queue")
        self.assertEqual(self.kept.read_text().count("Subject: s\n"), 1)


class ReusingServer(socketserver.ThreadingTCPServer):
    """As a mail server binds its port: the connection that aiosmtpd closed there may still be in TIME-WAIT."""
    allow_reuse_address = True


class ToAnotherProgram(Case):
    def test_each_recipient_gets_its_due(self):
        zav = self.lan_station("hostname zav.test\nstart smtp\nsmtp timer 1\n",
                               files={"domain.txt": f"other.test. IN A {HOST_IP}\n"})
        other = ReusingServer((HOST_IP, 25), OtherServer)
        other.daemon_threads, other.received, other.refusals = True, [], {b"later": 450, b"never": 550}
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)

        text = b"Subject: s\r\n\r\n.\r\n" + b"." * 5000 + b"\r\n\xe9\0\r\n"
        with smtplib.SMTP(STATION_IP, local_hostname="host.test", timeout=PATIENCE) as smtp:
            smtp.sendmail("ann@zav.test", [f"{name}@other.test" for name in ("now", "later", "never")], text)
        wait_for(lambda: contents(zav, "spool/mqueue/2.wrk") == "other.test\nann@zav.test\nlater@other.test\n")
        other.refusals = {}
        wait_for(lambda: queue_of(zav) == [], "an empty queue")

        self.assertEqual([recipients for recipients, _ in other.received], [[b"now"], [b"later"]])
        self.assertTrue(all(received.endswith(text) for _, received in other.received))
        self.assertEqual((zav.root / "spool/mail/ann.txt").read_bytes().count(b"Subject: Failed mail"), 1)


main(network=True)
