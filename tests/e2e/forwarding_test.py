"""Two stations forward mail to each other, over TCP and over AX.25."""
import time

from harness import Case, main, wait_for


def message(number, host, to, subject):
    date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime())
    return (f"From joe@{host}\nReceived: by {host} with SMTP\n\tid AA{number} ; {date}\nMessage-Id: <{number}@{host}>\n"
            f"From: joe@{host}\nTo: {to}\nSubject: {subject}\n\n" + f"{subject}, at length\n" * 200 + "/ex\na \xff\xfb\x01 b\n"
            "the end\n\n")


def mail(station, area):
    try:
        return (station.root / f"spool/mail/{area}.txt").read_text("latin-1")
    except FileNotFoundError:
        return ""


class Forwarding(Case):
    def bbs(self, wires, number, call, peer, how):
        host, other = f"{call}.test", 3 - number
        return self.station(
            f"hostname {host}\nip address 198.51.100.{number}\nax25 mycall {call}\nax25 maxframe 4\nmbox haddress usa\n"
            "attach packet 0x60 eth0 5 1500\nifconfig eth0 netmask 0xffffff00\nattach packet 0x61 ax0 10 256\n"
            "log zav.log\nstart smtp\nstart telnet\nstart ax25\n",
            f"packet 0x60 1 wire {wires}/e{number} {wires}/e{other}\npacket 0x61 9 wire {wires}/r{number} {wires}/r{other}\n",
            {"domain.txt": f"{host}. IN A 198.51.100.{number}\n", "ftpusers": f"{peer} secret / 8192\n",
             "spool/areas": "news\n", "spool/rewrite": f"all@* news\n*@{call} $1\n",
             "spool/forward.bbs": f"{peer}\n{how}\n{peer}\nnews\n---\n",
             f"spool/mail/{peer}.txt": message(1, host, f"ann@{peer}", f"letter from {call}"),
             "spool/mail/news.txt": message(2, host, "all@ww", f"news from {call}")})

    def call(self, caller, called):
        caller.command("mbox kick")
        for station in (caller, called):
            station.await_report("mbox", r"Users:\n\n")

    def exchange(self, a_calls, b_calls):
        wires = self.directory()
        years = {time.strftime("%y", time.gmtime())}
        a, b = self.bbs(wires, 1, "n0aaa", "n0bbb", a_calls), self.bbs(wires, 2, "n0bbb", "n0aaa", b_calls)
        years.add(time.strftime("%y", time.gmtime()))
        self.call(a, b)
        for station, peer in ((a, "n0bbb"), (b, "n0aaa")):
            wait_for(lambda: "the end" in mail(station, "ann") and mail(station, "news").count("the end") == 2, "the mail")
            self.assertEqual(mail(station, "ann").count(f"letter from {peer}, at length\n"), 200)
            self.assertIn("\na \xff\xfb\x01 b\nthe end\n", mail(station, "ann")[-100:])
            self.assertRegex(mail(station, "news"), rf"\nR:({'|'.join(years)})\d{{4}}/\d{{4}}z @:{peer.upper()}\.USA \[\]  #:2 Z:\n")
            self.assertEqual(mail(station, peer), "")

        # Each offers the other's bulletin back, once, and is refused.
        self.call(b, a)
        self.call(a, b)
        for station in (a, b):
            self.assertEqual(mail(station, "news").count("Subject: "), 2)
            self.assertEqual(mail(station, "news").count("X-Forwarded-To: "), 2)
            log = (station.root / "zav.log").read_text()
            self.assertEqual((log.count("mail sent"), log.count("NO - Already have")), (2, 1), log)

    def test_over_tcp(self):
        self.exchange("tcp 198.51.100.2\n.n0aaa\n.secret", "telnet 198.51.100.1 23\n.n0bbb\n.secret")

    def test_over_ax25(self):
        self.exchange("ax25 ax0 n0bbb\n.", "connect ax0 n0aaa\n.hello")


if __name__ == "__main__":
    main()
