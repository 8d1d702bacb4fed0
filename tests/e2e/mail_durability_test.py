"""Mail that was acknowledged outlasts a killed station and a full disk."""
import contextlib
import itertools
import poplib
import re
import smtplib
import socket
import subprocess
import threading
from unittest import mock

from harness import PATIENCE, STATION_IP, Case, main, run, wait_for

NOBODY = "far@[192.0.2.99]"
CUT_OFF = (OSError, poplib.error_proto)


def text_of(number, lines):
    return f"Subject: {number}\nTo: ann\n\n" + f"line of {number}\n" * lines + f"end of {number}\n"


class Durability(Case):
    def setUp(self):
        self.zav = self.lan_station("hostname zav.test\nstart smtp\nstart pop3\n", files={"popusers": "ann:secret:\n"})
        self.spool = self.zav.root / "spool"
        self.numbers = itertools.count()
        self.in_mail_file, self.in_queue = {}, {}

    def smtp(self):
        return contextlib.closing(smtplib.SMTP(STATION_IP, local_hostname="host.test", timeout=PATIENCE))

    def send(self, smtp, lines, recipients=("ann", NOBODY)):
        number = next(self.numbers)
        text = text_of(number, lines)
        smtp.sendmail("joe", recipients, text)
        if "ann" in recipients:
            self.in_mail_file[number] = text
        if NOBODY in recipients:
            self.in_queue[number] = text

    def delete_oldest(self):
        with contextlib.closing(poplib.POP3(STATION_IP, timeout=PATIENCE)) as pop:
            pop.user("ann")
            pop.pass_("secret")
            subject = re.search(rb"Subject: (\d+)", b"\n".join(pop.top(1, 0)[1]))
            pop.dele(1)
            self.in_mail_file.pop(subject and int(subject[1]), None)
            pop.quit()

    def check_nothing_is_lost(self):
        messages = re.split(r"(?m)^From ", (self.spool / "mail/ann.txt").read_text())
        jobs = []
        for envelope in self.spool.glob("mqueue/*.wrk"):
            self.assertEqual(envelope.read_text(), f"[192.0.2.99]\njoe\n{NOBODY}\n")
            jobs.append(envelope.with_suffix(".txt").read_text())
            self.assertRegex(jobs[-1][-20:], r"end of \d+\n$")
        for promised, stored in (self.in_mail_file, messages), (self.in_queue, jobs):
            for number, text in promised.items():
                self.assertEqual([one.count("Subject: ") for one in stored if text in one], [1], f"message {number}")

    def restart(self, prefix=()):
        """After a kill: checks the spool, removes the locks as the guide says, and starts again."""
        self.zav.wait()
        self.check_nothing_is_lost()
        run("find", "spool", "-name", "*.lck", "-delete", cwd=self.zav.root)
        self.zav = self.station(root=self.zav.root, prefix=prefix)
        run("ping", "-c", "1", "-i", "0.1", "-w", PATIENCE - 1, STATION_IP)

    def work_until_killed(self, lines):
        def work():
            with contextlib.suppress(*CUT_OFF), self.smtp() as smtp:
                while True:
                    self.send(smtp, lines)
                    self.send(smtp, 1, ["ann"])
                    self.delete_oldest()

        def connect(*arguments):
            connection = socket.socket()
            connections.append(connection)
            connection.connect(arguments[0])
            return connection

        def cut_off():
            """A station that is dead resets no connection."""
            for connection in list(connections):
                with contextlib.suppress(OSError):
                    connection.shutdown(socket.SHUT_RDWR)
            return not worker.is_alive()

        connections = []
        worker = threading.Thread(target=work, daemon=True)
        with mock.patch("socket.create_connection", connect):
            worker.start()
            self.zav.wait()
            wait_for(cut_off, "the client to give up")
        for connection in connections:
            connection.close()

    def test_killed_at_each_step_of_delivery_queueing_and_update(self):
        with self.smtp() as smtp:
            self.send(smtp, 10)
        self.zav.process.kill()
        mail_file = ("-P", self.spool / "mail/ann.txt")
        steps = [("fsync", 7, ()), ("/^rename", 2, ()), ("/^unlink", 7, ()), ("ftruncate", 2, ()), ("write", 4, mail_file)]
        for call, count, only in steps:
            for nth in range(1, count + 1):
                self.restart(("strace", "-o", "/dev/null", *only, "-e", f"inject={call}:signal=KILL:when={nth}"))
                self.work_until_killed(1000)
        self.restart()
        with self.smtp() as smtp:
            self.send(smtp, 10)
        self.check_nothing_is_lost()

    def test_an_orderly_end_leaves_no_lock(self):
        with self.smtp() as smtp:
            self.send(smtp, 1)
        wait_for(lambda: list(self.spool.glob("mqueue/*.lck")), "the client to take the job")
        self.zav.stop()
        self.assertEqual(list(self.spool.rglob("*.lck")), [])

    def test_a_full_disk(self):
        self.spool.mkdir()
        run("mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", self.spool)
        self.addCleanup(subprocess.run, ["umount", "-l", self.spool])
        mail_file = self.spool / "mail/ann.txt"
        with self.smtp() as smtp:
            self.send(smtp, 1000)
            self.send(smtp, 1000)
            for lines, recipient in itertools.product((3000, 1000, 100), ("ann", NOBODY)):
                with self.assertRaisesRegex(smtplib.SMTPDataError, "452"):
                    for _ in range(100):
                        before = mail_file.read_bytes()
                        self.send(smtp, lines, [recipient])
                self.assertEqual(mail_file.read_bytes(), before)
            self.assertEqual(len(list(self.spool.glob("mqueue/*.txt"))), len(self.in_queue))
            self.check_nothing_is_lost()

            with self.assertRaisesRegex(poplib.error_proto, "-ERR Unable to update mail folder"):
                self.delete_oldest()
            self.assertEqual((list(mail_file.parent.iterdir()), mail_file.read_bytes()), ([mail_file], before))

            run("mount", "-o", "remount,size=1m", self.spool)
            self.send(smtp, 3000)
            self.delete_oldest()
        self.check_nothing_is_lost()

    def test_a_message_refused_for_want_of_room_is_kept_for_nobody(self):
        """The first copy fits and the second does not: the client's retry must bring each recipient one copy."""
        self.spool.mkdir()
        run("mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", self.spool)
        self.addCleanup(subprocess.run, ["umount", "-l", self.spool])
        text = "Subject: big\nTo: ann, bob\n\n" + ("x" * 79 + "\n") * 1000
        for recipients in (["ann", "bob"], ["bob", NOBODY, "ann"]):
            with self.smtp() as smtp, self.assertRaisesRegex(smtplib.SMTPDataError, "452"):
                smtp.sendmail("joe", recipients, text)
            left = [path.name for path in self.spool.rglob("*") if path.is_file()]
            self.assertEqual(sorted(set(left) - {"sequence.seq", "mail.log"}), [], recipients)

        run("mount", "-o", "remount,size=1m", self.spool)
        with self.smtp() as smtp:
            smtp.sendmail("joe", ["bob", NOBODY, "ann"], text)
        for name in "ann", "bob":
            self.assertEqual((self.spool / f"mail/{name}.txt").read_text().count("Subject: big"), 1, name)
        self.assertEqual([job.read_text().count("Subject: big") for job in self.spool.glob("mqueue/*.txt")], [1])

    def test_a_reply_with_copies_that_cannot_all_be_queued_is_queued_not_at_all(self):
        """The mailbox queues the copies of a reply apart from it; the user who is told to send again gets no double."""
        self.spool.mkdir()
        run("mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", self.spool)
        self.addCleanup(subprocess.run, ["umount", "-l", self.spool])
        (self.spool / "mail").mkdir()
        (self.spool / "mail/ann.txt").write_text(f"From joe\nFrom: {NOBODY}\nTo: ann, bob@[192.0.2.98]\n\nhi\n\n")
        (self.zav.root / "ftpusers").write_text(f"ann secret {self.zav.root} 0\n")
        self.zav.command("start telnet")

        def reply():
            with socket.create_connection((STATION_IP, 23), timeout=PATIENCE) as mailbox:
                heard = b""
                for typed, until in ((b"", b"Login: "), (b"ann\r\n", b"Password: "), (b"secret\r\n", b">\r\n"),
                                     (b"sr 1\r\n", b"aborts\\):\r\n"),
                                     ((b"x" * 79 + b"\r\n") * 1000 + b"/ex\r\n", b">\r\n")):
                    mailbox.sendall(typed)
                    heard = b""
                    while not re.search(until, heard):
                        heard += mailbox.recv(65536) or self.fail(heard)
                return heard

        self.assertIn(b"Couldn't queue message for delivery", reply())
        self.assertEqual([job.name for job in self.spool.glob("mqueue/*") if job.suffix in (".txt", ".wrk")], [])
        run("mount", "-o", "remount,size=1m", self.spool)
        self.assertNotIn(b"Couldn't", reply())


main(network=True)
