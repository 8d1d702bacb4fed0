"""The SMTP and POP3 servers against real clients: smtplib, poplib, curl, and the mbox reader."""
import contextlib
import email
import mailbox
import poplib
import re
import smtplib
import socket
import subprocess
from concurrent.futures import ThreadPoolExecutor

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run, wait_for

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
        message = email.message_from_bytes(b"\r\n".join(lines) + b"\r\n")
        self.assertEqual((message["Subject"], message.get_payload()), ("one", body.replace("\n", "\r\n")))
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


DOVECOT = """base_dir = {root}/run
log_path = {root}/log
protocols = pop3
listen = {address}
ssl = no
disable_plaintext_auth = no
first_valid_uid = 1
default_internal_user = dovecot
default_login_user = dovenull
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {root}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={root}/%u
}}
mail_location = mbox:~/mail:INBOX=~/inbox
"""

# A mail file as the station writes one, and Dovecot reads one.
MAIL_FILE = ("From joe@host.test Sat Dec  5 16:13:51 2026\nSubject: one\n\nfirst\n>From here\n\n"
             "From joe@host.test Sat Dec  5 16:13:52 2026\nSubject: two\n\nsecond\n\n")


def listening(address):
    with contextlib.suppress(OSError), socket.create_connection((address, poplib.POP3_PORT), timeout=PATIENCE):
        return True
    return False


class AgainstDovecot(Case):
    """The station's POP3 server beside Dovecot's, on the same mail file, and its POP client fetching from Dovecot."""

    def setUp(self):
        self.zav = self.lan_station("start pop3\n", files={"popusers": "ann:secret:\n", "spool/mail/ann.txt": MAIL_FILE})
        root = self.directory({"dovecot.conf": DOVECOT.format(root="{root}", address=HOST_IP),
                               "passwd": "ann:{PLAIN}secret\n", "ann/inbox": MAIL_FILE})
        (root / "dovecot.conf").write_text(DOVECOT.format(root=root, address=HOST_IP))
        root.chmod(0o755)
        run("chown", "-R", "nobody:nogroup", root / "ann")
        dovecot = subprocess.Popen(["dovecot", "-F", "-c", root / "dovecot.conf"])
        self.addCleanup(dovecot.wait, PATIENCE)
        self.addCleanup(dovecot.terminate)
        wait_for(lambda: listening(HOST_IP), "Dovecot to listen")

    @staticmethod
    def fetch(server):
        pop = poplib.POP3(server, timeout=PATIENCE)
        pop.user("ann")
        pop.pass_("secret")
        seen = [pop.list()[1], [pop.retr(number)[1] for number in (1, 2)], pop.top(1, 0)[1]]
        pop.quit()
        return seen

    def test_the_station_serves_what_dovecot_serves(self):
        self.assertEqual(self.fetch(STATION_IP), self.fetch(HOST_IP))

    def test_the_pop_client_keeps_each_message_apart(self):
        self.zav.command(f"popmail addserver {HOST_IP} pop3 bob ann secret")
        self.zav.command(f"popmail kick {HOST_IP}")
        self.zav.expect("New mail arrived for bob")
        with contextlib.closing(mailbox.mbox(self.zav.root / "spool/mail/bob.txt")) as box:
            self.assertEqual([(message["Subject"], message.get_payload()) for message in box],
                             [("one", "first\n>From here\n"), ("two", "second\n")])


main(network=True)
