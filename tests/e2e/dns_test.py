"""The resolver against dnsmasq."""
import subprocess

from harness import HOST_IP, STATION_IP, Case, main, run, wait_for

ZONE = ["--auth-server=ns.lab.test,zav0", "--auth-zone=lab.test,192.0.2.0/24", "--auth-ttl=3600",
        f"--host-record=gw.lab.test,{HOST_IP}", f"--host-record=station.lab.test,{STATION_IP}",
        "--host-record=far.lab.test,192.0.2.77", "--host-record=relay.lab.test,192.0.2.25",
        "--cname=www.lab.test,far.lab.test", "--mx-host=lab.test,relay.lab.test,10", "--mx-host=lab.test,far.lab.test,20"]


class Resolver(Case):
    def setUp(self):
        self.zav = self.lan_station(f"domain addserver {HOST_IP}\ndomain suffix lab.test.\n")
        self.server = subprocess.Popen(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--pid-file=",
                                        "--no-resolv", "--no-hosts", "--log-facility=/dev/null", *ZONE])
        self.addCleanup(self.stop_server)
        wait_for(lambda: ":53 " in run("ss", "-uln"), "dnsmasq")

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
