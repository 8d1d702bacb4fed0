"""The resolver against dnsmasq, and against a name server of our own that refuses and tells of other names."""
import socket
import struct
import subprocess
import threading

from harness import HOST_IP, STATION_IP, Case, main, run, wait_for

ROGUE_IP = "192.0.2.53"
FORGED_IP = "203.0.113.66"

ZONE = ["--auth-server=ns.lab.test,zav0", "--auth-zone=lab.test,192.0.2.0/24", "--auth-ttl=3600",
        f"--host-record=gw.lab.test,{HOST_IP}", f"--host-record=station.lab.test,{STATION_IP}",
        "--host-record=far.lab.test,192.0.2.77", "--host-record=relay.lab.test,192.0.2.25",
        "--cname=www.lab.test,far.lab.test", "--mx-host=lab.test,relay.lab.test,10", "--mx-host=lab.test,far.lab.test,20"]


def encode_name(name):
    return b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"


def address_record(name, address):
    return encode_name(name) + struct.pack(">HHIH", 1, 1, 3600, 4) + socket.inet_aton(address)


class Rogue:
    """A name server that refuses every question but one, and answers that one with a word on another host as well,
    after a forged "no such name" for that host."""

    def __init__(self):
        self.asked = []
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._socket.bind((ROGUE_IP, 53))
        self._socket.settimeout(0.05)
        self._running = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while self._running:
            try:
                query, peer = self._socket.recvfrom(512)
            except TimeoutError:
                continue
            ident, = struct.unpack(">H", query[:2])
            question = query[12:]
            name = []
            while question[0]:
                name.append(question[1:1 + question[0]].decode())
                question = question[1 + question[0]:]
            name = ".".join(name)
            self.asked.append(name)
            if name != "bait.lab.test":
                self._socket.sendto(struct.pack(">HHHHHH", ident, 0x8185, 1, 0, 0, 0) + query[12:], peer)
                continue
            other = encode_name("victim.lab.test") + struct.pack(">HH", 1, 1)
            self._socket.sendto(struct.pack(">HHHHHH", ident, 0x8583, 1, 0, 0, 0) + other, peer)
            self._socket.sendto(struct.pack(">HHHHHH", ident, 0x8580, 1, 1, 0, 1) + query[12:] +
                                address_record(name, "192.0.2.88") + address_record("victim.lab.test", FORGED_IP),
                                peer)

    def close(self):
        self._running = False
        self._thread.join()
        self._socket.close()


class Resolver(Case):
    def setUp(self):
        self.zav = self.lan_station(f"domain addserver {HOST_IP}\ndomain suffix lab.test.\n")
        self.server = subprocess.Popen(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--pid-file=",
                                        "--no-resolv", "--no-hosts", "--log-facility=/dev/null",
                                        f"--listen-address={HOST_IP}", "--bind-interfaces", *ZONE])
        self.addCleanup(self.stop_server)
        wait_for(lambda: f"{HOST_IP}:53 " in run("ss", "-uln"), "dnsmasq")

    def stop_server(self):
        self.server.terminate()
        self.server.wait()

    def address_of(self, name):
        """What a name resolves to, as `ip address` shows it."""
        self.zav.command("ip address " + name)
        address = self.zav.command("ip address").strip()
        self.zav.command("ip address " + STATION_IP)
        return address

    def counts(self):
        """Server: queries, responses, timeouts; in the order of the list."""
        rows = [line.split() for line in self.zav.command("domain list").splitlines()[1:]]
        return [(row[0], *map(int, row[4:])) for row in rows]

    def test_answers_outlast_the_server_and_a_restart(self):
        self.assertEqual(self.address_of("www"), "192.0.2.77")
        self.assertEqual(self.address_of("GW.lab.test"), HOST_IP)
        self.assertEqual(self.zav.command("hostname eth0"), "Hostname set to station.lab.test\n")
        for _ in range(2):
            self.assertEqual(self.zav.command("domain addserver nobody"), "Resolver nobody unknown\n")
        self.assertEqual(self.counts(), [(HOST_IP, 4, 4, 0)])

        self.stop_server()
        self.zav.type("exit\n")
        self.assertEqual(self.zav.wait(), 0)
        self.assertRegex((self.zav.root / "domain.txt").read_text(), r"www.lab.test.\t3\d\d\d\tIN\tCNAME\tfar.lab.test.\n")
        self.zav = self.station(root=self.zav.root)
        self.assertEqual(self.address_of("www"), "192.0.2.77")
        self.assertEqual(self.zav.command("hostname eth0"), "Hostname set to station.lab.test\n")
        self.assertEqual(self.counts(), [(HOST_IP, 0, 0, 0)])

    def test_a_silent_server_loses_its_place(self):
        self.zav.command("domain addserver 192.0.2.99")
        self.assertEqual(self.address_of("far"), "192.0.2.77")
        self.assertEqual(self.counts(), [(HOST_IP, 1, 1, 0), ("192.0.2.99", 1, 0, 1)])

    def rogue(self):
        run("ip", "address", "add", ROGUE_IP + "/24", "dev", "zav0")
        rogue = Rogue()
        self.addCleanup(rogue.close)
        self.zav.command(f"domain addserver {ROGUE_IP}")
        return rogue

    def test_a_refusing_server_is_passed_over(self):
        rogue = self.rogue()
        self.assertEqual(self.address_of("far"), "192.0.2.77")
        self.assertEqual(rogue.asked, ["far.lab.test"])
        self.assertEqual(self.counts(), [(HOST_IP, 1, 1, 0), (ROGUE_IP, 1, 1, 0)])

    def test_a_server_tells_only_of_the_name_asked(self):
        rogue = self.rogue()
        self.assertEqual(self.address_of("bait"), "192.0.2.88")
        self.assertNotEqual(self.address_of("victim"), FORGED_IP)
        self.assertEqual(rogue.asked, ["bait.lab.test", "victim.lab.test"])
        self.zav.type("exit\n")
        self.assertEqual(self.zav.wait(), 0)
        self.assertNotIn(FORGED_IP, (self.zav.root / "domain.txt").read_text())

    def test_mail_goes_to_the_best_exchanger(self):
        queue = self.zav.root / "spool" / "mqueue"
        queue.mkdir(parents=True, exist_ok=True)
        (queue / "1.txt").write_text("Subject: hello\n\nhello\n")
        (queue / "1.wrk").write_text("lab.test\nme@station\nyou@lab.test\n")
        for line in ("smtp usemx on", "smtp trace 7"):
            self.zav.command(line)
        self.zav.type("smtp kick\n")
        self.zav.expect("MX lookup returned = 192.0.2.25\n")


main(network=True)
