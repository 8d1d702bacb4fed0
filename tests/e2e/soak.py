"""The soak: callers of every kind at once, on a station with little memory, while things go wrong around them.

Afterwards heap, sockets, processes and open files must be as they were, and no accepted mail may be missing.
`make soak` runs it under the sanitizers for SOAK_SECONDS.
"""
import collections
import contextlib
import ftplib
import io
import itertools
import os
import poplib
import random
import re
import smtplib
import socket
import struct
import threading
import time
import warnings

from harness import STATION_IP, Case, main, run, wait_for

SECONDS = float(os.environ.get("SOAK_SECONDS", 600))
CALL_TIMEOUT = 15
LOSS_PERCENT = 3
SERVERS = "ftp smtp pop3 telnet ax25".split()

ATTACH = {"eth0": ["attach packet 0x60 eth0 5 1500", "ifconfig eth0 netmask 0xffffff00"],
          "ax0": ["attach packet 0x61 ax0 5 256"]}
RADIO = "ax25 irtt 200\nax25 maxframe 4\nax25 t4 20\n"
STARTUP = (f"hostname soak.test\nlog zav.log\nax25 mycall N0CALL-1\n{RADIO}tcp irtt 200\ntcp timertype linear\n"
           f"mbox jumpstart on\nmbox maxmsg 9999\nsmtp timer 5\n{ATTACH['ax0'][0]}\n" +
           "".join(f"start {server}\n" for server in SERVERS))
LOSS = f"""table ip soak {{
    chain in {{ type filter hook input priority 0; numgen random mod 100 < {LOSS_PERCENT} drop; }}
    chain out {{ type filter hook output priority 0; numgen random mod 100 < {LOSS_PERCENT} drop; }}
}}"""

# What a caller must expect of a station that is being stopped, started and cut off.
BROKEN_CALL = (OSError, EOFError, ftplib.Error, poplib.error_proto)


def perhaps_vanish(connection):
    if random.random() < 0.05:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raise EOFError


class Soak(Case):
    def setUp(self):
        warnings.simplefilter("ignore", ResourceWarning)  # callers vanish without tidying up
        self.over = threading.Event()
        self.serial = itertools.count()
        self.accepted, self.fetched = set(), set()
        self.tally = collections.Counter()
        self.failures = []

    def ftp_call(self):
        # A name of its own, since an upload that was given up may still be writing to the last one.
        data, name = random.randbytes(random.randrange(40_000)), f"f{next(self.serial)}"
        with contextlib.closing(ftplib.FTP(STATION_IP, "ann", "pw", timeout=CALL_TIMEOUT)) as ftp:
            ftp.set_pasv(False)
            ftp.storbinary(f"STOR {name}", io.BytesIO(data), callback=lambda _: perhaps_vanish(ftp.sock))
            pieces = []
            ftp.retrbinary(f"RETR {name}", pieces.append)
            assert b"".join(pieces) == data, "a file came back changed"
            ftp.nlst()
            ftp.delete(name)
            ftp.quit()

    def smtp_call(self):
        text, token = "A line of the message's text.\n" * random.randrange(100), f"token-{next(self.serial)}-end"
        with contextlib.closing(smtplib.SMTP(STATION_IP, local_hostname="host.test", timeout=CALL_TIMEOUT)) as smtp:
            smtp.helo()
            perhaps_vanish(smtp.sock)
            smtp.sendmail("a@host.test", "bob", f"Subject: soak\n\n{text}{token}\n")
            self.accepted.add(token)
            smtp.quit()

    def pop_call(self):
        with contextlib.closing(poplib.POP3(STATION_IP, timeout=CALL_TIMEOUT)) as pop:
            pop.user("bob")
            pop.pass_("pw")
            for number in range(1, min(pop.stat()[0], 10) + 1):
                self.fetched.update(re.findall(r"token-\d+-end", str(pop.retr(number)[1])))
                pop.dele(number)
                perhaps_vanish(pop.sock)
            pop.quit()

    def mailbox_call(self):
        token = f"token-{next(self.serial)}-end"
        dialogue = [("login: ", "ann"), ("Password: ", "pw"), (">\r\n", "sp bob"), ("Subject", "soak"),
                    ("/EX", f"{token}\r\n/ex"), (">\r\n", "w"), ("bytes free", "a news"), (">\r\n", "l"),
                    (">\r\n", "b")]
        with socket.create_connection((STATION_IP, 23), CALL_TIMEOUT) as call:
            for prompt, answer in dialogue:
                heard = ""
                while not re.search(prompt, heard, re.IGNORECASE):
                    if not (more := call.recv(4096)):
                        raise EOFError
                    heard += more.decode("latin-1")
                if answer == "w":
                    self.accepted.add(token)
                perhaps_vanish(call)
                call.sendall(f"{answer}\r\n".encode())

    def radio_call(self):
        caller = self.caller
        try:
            caller.type("connect ax0 N0CALL-1\n")
            for prompt, answer in (r"\[ZAV.*>\n", "sp carol"), ("Subject", "radio"), ("/EX|/ex", "73\n/ex\nw\nb"):
                caller.expect(prompt, CALL_TIMEOUT)
                caller.type(answer + "\n")
            caller.expect("closed", CALL_TIMEOUT)
        except AssertionError as silence:
            raise EOFError from silence
        finally:
            caller.type("\x1dreset 1\nreset 1\n")

    def radio_channel(self, wires):
        """Carries frames between the two stations, but not all of them."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as air:
            air.bind(str(wires / "air"))
            air.settimeout(0.2)
            while not self.over.is_set():
                with contextlib.suppress(OSError):
                    frame, sender = air.recvfrom(4096)
                    if random.randrange(100) >= LOSS_PERCENT:
                        air.sendto(frame, str(wires / ("caller" if sender.endswith("bbs") else "bbs")))

    def keep_calling(self, call):
        while not self.over.wait(random.random() / 2):
            try:
                call()
                self.tally[call.__name__] += 1
            except BROKEN_CALL:
                self.tally[call.__name__ + " broken"] += 1
            except Exception as failure:
                self.failures.append(failure)

    def reset_orphans(self):
        """A connection whose caller's reset was lost stays for ever, as nothing is sent on it. An operator ends it."""
        rows = re.findall(r"(?m)^(\w{8}) .* 192\.0\.2\.1:(\d+) ", self.bbs.command("tcp status"))
        alive = run("ss", "-Htan", "exclude", "time-wait", "exclude", "fin-wait-2")
        for block, port in rows:
            if f"192.0.2.1:{port} " not in alive:
                self.bbs.command(f"tcp reset {block}")

    def reattach(self, name, pause=0.0):
        self.bbs.command(f"detach {name}")
        time.sleep(pause)
        for line in ATTACH[name]:
            self.assertEqual(self.bbs.command(line).count("Usage"), 0)

    def make_trouble(self):
        trouble = random.choice(["stop", "stop", "detach", "reset", "reset"])
        self.tally[trouble] += 1
        if trouble == "detach":
            self.reattach(random.choice(list(ATTACH)), random.random())
        elif trouble == "stop":
            server = random.choice(SERVERS)
            self.bbs.command(f"stop {server}")
            time.sleep(random.random())
            self.bbs.command(f"start {server}")
        elif blocks := re.findall(r"(?m)^(\w{8}) .*Established", self.bbs.command("tcp status")):
            self.bbs.command(f"tcp reset {random.choice(blocks)}")
        self.reset_orphans()

    def resources(self):
        # Attaching afresh forgets the stations that were heard.
        for name in ATTACH:
            self.reattach(name)
        self.bbs.command("arp flush")
        return {"heap blocks": re.search(r"diff (\d+)", self.bbs.command("memory status"))[1],
                "sockets": self.bbs.command("socket").count("\n"),
                "processes": self.bbs.command("ps").count("\n"),
                "open files": len(os.listdir(f"/proc/{self.bbs.process.pid}/fd")),
                "locks": list(self.bbs.root.rglob("*.lck"))}

    def test_soak(self):
        wires, public = self.directory(), self.directory()
        self.bbs = self.lan_station(STARTUP, f"memory 640\npacket 0x61 9 wire {wires}/bbs {wires}/air\n",
                                    {"ftpusers": f"ann pw {public} 7\nunivperm * {public} 1\n",
                                     "popusers": "bob:pw:\n", "spool/areas": "news\n"})
        self.caller = self.station(f"ax25 mycall N1CALL\n{RADIO}{ATTACH['ax0'][0]}\n",
                                   f"packet 0x61 9 wire {wires}/caller {wires}/air\n")
        before = self.resources()

        run("nft", "-f", "-", input=LOSS)
        calls = [self.ftp_call, self.smtp_call, self.pop_call, self.mailbox_call] * 3 + [self.radio_call]
        threads = [threading.Thread(target=self.keep_calling, args=[call]) for call in calls]
        threads.append(threading.Thread(target=self.radio_channel, args=[wires]))
        end = time.monotonic() + SECONDS
        try:
            for thread in threads:
                thread.start()
            while time.monotonic() < end and not self.failures:
                time.sleep(random.uniform(1, 4))
                self.make_trouble()
        finally:
            self.over.set()
            for thread in threads:
                thread.join()
        run("nft", "delete", "table", "ip", "soak")
        print(f"\n{dict(sorted(self.tally.items()))}\n{len(self.accepted)} messages accepted")
        print(self.bbs.command("memory status"))
        self.assertEqual(self.failures, [])
        self.assertTrue(all(self.tally[call.__name__] for call in calls), "a kind of call never got through")

        def at_rest():
            time.sleep(1)
            self.reset_orphans()
            return not list(self.bbs.root.rglob("*.wrk")) and self.resources() == before

        wait_for(at_rest, lambda: f"{before}, not {self.resources()}:\n{self.bbs.command('ps')}"
                                  f"{self.bbs.command('tcp status')}{self.bbs.command('smtp list')}", 120)
        spool = self.bbs.root / "spool/mail/bob.txt"
        stored = re.findall(r"token-\d+-end", spool.read_text("latin-1")) if spool.exists() else []
        self.assertEqual(self.accepted - self.fetched - set(stored), set())


main(network=True)
