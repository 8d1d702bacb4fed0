"""The SMTP and POP3 servers against real clients: smtplib, poplib, curl, and the mbox reader."""
import contextlib
import mailbox
import poplib
import re
import smtplib
from concurrent.futures import ThreadPoolExecutor

from harness import PATIENCE, STATION_IP, Case, main, run

poplib._MAXLINE = 1 << 20


class MailClients(Case):
    def setUp(self):
        self.zav = self.lan_station("hostname zav.test\nstart smtp\nstart pop3\n", files={"popusers": "ann:secret:\n"})
        self.mail_file = self.zav.root / "spool/mail/ann.txt"

    def pop(self):
        pop = poplib.POP3(STATION_IP, timeout=PATIENCE)
        self.addCleanup(pop.close)
        pop.user("ann")
        pop.pass_("secret")
        return pop

    def stored(self):
        with contextlib.closing(mailbox.mbox(self.mail_file)) as box:
            return [(message["Subject"], message.get_payload()) for message in box]

    def test_python_delivers_fetches_and_deletes(self):
        body = ".\n..two\nFrom here\n" + "x" * 70000 + "\nend\n"
        with smtplib.SMTP(STATION_IP, local_hostname="host.test", timeout=PATIENCE) as smtp:
            for subject in "one", "two":
                smtp.sendmail("joe@host.test", "Ann@zav.test", f"To: ann\nSubject: {subject}\n\n{body}")
        body = body.replace("From", ">From")
        self.assertEqual(self.stored(), [("one", body), ("two", body)])
        self.assertEqual(self.mail_file.stat().st_mode & 0o077, 0)

        pop = self.pop()
        lines = pop.retr(1)[1]
        self.assertTrue(b"\n".join(lines).decode().endswith(f"Subject: one\n\n{body}"))
        octets = sum(len(line) + 2 + line.startswith(b".") for line in lines)
        self.assertEqual((pop.list(1), pop.stat()), (b"+OK 1 %d" % octets, (2, 2 * octets)))
        self.assertEqual(pop.top(2, 1)[1][-3:], [b"Subject: two", b"", b"."])
        pop.dele(1)
        pop.quit()
        self.assertEqual(self.stored(), [("two", body)])

    def test_curl_delivers_fetches_and_deletes(self):
        run("curl", "-sS", f"smtp://{STATION_IP}/host.test", "--mail-from", "joe@host.test", "--mail-rcpt", "ann",
            "--crlf", "-T", "-", input="Subject: curl\n\n.first\nsecond\n")
        curl = ("curl", "-sS", "-u", "ann:secret")
        url = f"pop3://{STATION_IP}/"
        self.assertRegex(run(*curl, url), r"^1 \d+\n")
        self.assertIn("Subject: curl\nApparently-To: ann\n\n.first\nsecond\n", run(*curl, url + "1"))
        self.assertTrue(run(*curl, "-X", "TOP 1 1", url).endswith("\n\n.first\n"))
        run(*curl, "-X", "DELE", "-I", url + "1")
        self.assertEqual(self.stored(), [])

    def test_each_of_500_messages_arrives_once_while_a_session_deletes(self):
        def send(client):
            with smtplib.SMTP(STATION_IP, local_hostname="host.test", timeout=PATIENCE) as smtp:
                for number in range(50):
                    smtp.sendmail("joe", "ann", f"Subject: {client}-{number}\n\n" + "text\n" * number)

        def drain():
            pop = self.pop()
            for number in range(1, pop.stat()[0] + 1):
                fetched.extend(re.findall("Subject: (.*)", b"\n".join(pop.retr(number)[1]).decode()))
                pop.dele(number)
            pop.quit()

        fetched = []
        with ThreadPoolExecutor(10) as pool:
            senders = [pool.submit(send, client) for client in range(10)]
            while not all(sender.done() for sender in senders):
                drain()
            for sender in senders:
                sender.result()
        drain()
        self.assertCountEqual(fetched, [f"{client}-{number}" for client in range(10) for number in range(50)])
        self.assertEqual(self.stored(), [])


main(network=True)
