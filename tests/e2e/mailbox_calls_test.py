"""One tour of the mailbox's commands by each way in: the host's telnet client, AX.25 and a serial line."""
import os
import re
import subprocess
import threading

from harness import STATION_IP, Case, Station, main, wait_for

PROMPT = r"(?<![^\n])>\r*\n"

SYSOP = [("@", "Net> "), ("hostname", "bbb.test.*Net> "), ("exit", PROMPT)]
# Anybody on the air can send any callsign, so without an mbox password a radio caller gets no sysop mode.
SYSOP_BY_RADIO = [("@", "Permission denied.*" + PROMPT)]

# What is typed, and what must come of it. Most lines end in a prompt.
TOUR = [
    ("?", r"\(W\)hat +\(X\)pert \(Z\)ap.*" + PROMPT),
    ("h send", "all about sending.*" + PROMPT),
    ("i", "VORN ZAV ver.*all about us.*" + PROMPT),
    ("s n0aaa", "Subject: "), ("Greetings", "Enter message.*aborts"), ("Some text\n/ex", PROMPT),
    ("l", r"1 n0aaa@bbb.test .*Greetings.*" + PROMPT),
    ("", "Message #1.*Some text.*" + PROMPT),
    ("r 1", "Subject: Greetings.*" + PROMPT),
    ("v 1", "Received: .*" + PROMPT),
    ("k 1", "Msg 1 Killed.*" + PROMPT),
    ("a news", "news: 1 message.*" + PROMPT),
    ("u note", "Send file.*aborts"), ("kept\n/ex", PROMPT),
    ("w", "note.*" + PROMPT),
    ("d note", "kept.*" + PROMPT),
    ("z note", PROMPT), ("d note", "Can't open.*" + PROMPT),
    ("m", "Users:.*(?i:n0aaa|bbb.test).*" + PROMPT),
    ("p", "Available ports:.*ax0.*" + PROMPT),
    ("e !", PROMPT), ("e", "escape character is: '!'.*" + PROMPT),
    ("t bbb.test 25", "connected to.*220 "), ("!", PROMPT),
    ("f", "Current remote users.*reconnected to N0BBB.*" + PROMPT),
    ("o", "Welcome to TTY-Link"), ("!", PROMPT),
    ("c ax0 n0aaa", r"connected to N0AAA.*\[ZAV-H\$\].*" + PROMPT), ("b", "aaa.test.*reconnected to N0BBB.*" + PROMPT),
    ("j", "N0AAA.*" + PROMPT),
    ("x", "Current msg#.*Z >"), ("x", PROMPT),
    *SYSOP,
    ("*** linked to n0ccc", "Oh, hello n0ccc.*" + PROMPT),
    ("[XYZ-H$]", PROMPT), ("f>", r"\*\*\* Done.*" + PROMPT),
    ("b", "Thank you n0ccc"),
]


class Line(Station):
    """Somebody at the far end of a pty."""

    def __init__(self, fd):
        self.output, self._seen, self._fd = "", 0, fd
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while data := os.read(self._fd, 4096):
                self.output += data.decode("latin-1")
        except OSError:
            pass  # the other end has gone

    def type(self, keys):
        os.write(self._fd, keys.replace("\n", "\r").encode())


class Calls(Case):
    def setUp(self):
        air, home = self.directory(), self.directory()
        self.home = home
        radio = "attach packet 0x61 ax0 10 256\nax25 maxframe 4\nstart ax25\n"
        self.radio = self.station(f"hostname aaa.test\nax25 mycall n0aaa\n{radio}mbox jumpstart on\n",
                                  f"packet 0x61 9 wire {air}/a {air}/b\n")
        self.bbs = self.lan_station(
            f"hostname bbb.test\nax25 mycall n0bbb\n{radio}attach asy 3f8 4 raw modem 1024 256 9600\n"
            + "".join(f"start {server}\n" for server in ("smtp", "telnet", "finger", "ttylink", "tip modem")),
            f"packet 0x61 9 wire {air}/b {air}/a\nuart 3f8 4 pty com1\n",
            {"ftpusers": f"n0aaa secret {home} 95\n", "domain.txt": f"bbb.test. IN A {STATION_IP}\n",
             "spool/help/send.hlp": "all about sending\n", "spool/help/info.hlp": "all about us\n",
             "spool/areas": "news\n", "spool/mail/news.txt": "From x\nSubject: news\n\n"})

    def log_in(self, caller):
        caller.expect("Login: ")
        caller.type("n0aaa\n")
        caller.expect("Password: ")
        caller.type("secret\n")

    def tour(self, caller, by_radio=False):
        caller.expect(r"\[ZAV-H\$\].*" + PROMPT)
        sysop = TOUR.index(SYSOP[0])
        steps = TOUR[:sysop] + SYSOP_BY_RADIO + TOUR[sysop + len(SYSOP):] if by_radio else TOUR
        for typed, outcome in steps:
            if typed == "l":
                self.bbs.expect("New mail arrived for n0aaa")
                caller.type("a n0aaa\n")
                caller.expect("You have 1 message.*" + PROMPT)
            caller.type(typed + "\n")
            caller.expect(outcome)
        self.assertIsNone(re.search("Huh|Bad syntax|secret", caller.output), caller.output)
        wait_for(lambda: not (self.bbs.root / "spool/mail/n0aaa.txt").exists(), "the killed message to go")

    def telnet(self):
        ours, theirs = os.openpty()
        self.addCleanup(os.close, ours)
        client = self.enterContext(subprocess.Popen(["telnet", STATION_IP], stdin=theirs, stdout=theirs, stderr=theirs))
        self.addCleanup(client.kill)
        os.close(theirs)
        return Line(ours)

    def test_with_a_telnet_client(self):
        caller = self.telnet()
        self.log_in(caller)
        self.tour(caller)
        caller.expect("Connection closed by foreign host")
        # The client keys in what is typed before the options are answered, but is in line mode from then on.
        self.assertNotIn("^M", caller.output.partition("Welcome")[2])

    def test_a_byte_255_reaches_a_telnet_client_whole(self):
        """It stands for a command unless it is sent twice; the bytes after it were lost."""
        (self.home / "odd").write_bytes(b"a\xffb\n")
        (self.bbs.root / "spool/mail/n0aaa.txt").write_bytes(b"From x\nSubject: a\xffb\n\nbody\n\n")
        caller = self.telnet()
        self.log_in(caller)
        caller.expect(r"\[ZAV-H\$\].*" + PROMPT)
        for typed in "l", "d odd":
            caller.type(typed + "\n")
            caller.expect("a\xffb\r*\n" + PROMPT)

    def test_by_radio_after_a_first_line(self):
        self.radio.type("connect ax0 n0bbb\n")
        self.radio.expect("connected to")
        self.radio.type("bye\n")
        self.tour(self.radio, by_radio=True)
        self.radio.expect("closed: Normal")

    def test_by_radio_with_jumpstart(self):
        self.bbs.command("mbox jumpstart on")
        self.radio.type("connect ax0 n0bbb\n")
        self.radio.expect(r"\[ZAV-H\$\].*" + PROMPT)
        self.radio.type("b\n")
        self.radio.expect("Thank you n0aaa.*closed: Normal")

    def test_on_a_serial_line(self):
        fd = os.open(self.bbs.root / "com1", os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        caller = Line(fd)
        self.log_in(caller)
        self.tour(caller)
        caller.expect("Please hang up now")


if __name__ == "__main__":
    main(network=True)
