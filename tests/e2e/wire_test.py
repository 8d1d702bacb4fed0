"""Stations joined by a wire, which needs no privilege, and the packet lines of machine.cfg."""
import subprocess

from harness import BUILD, PATIENCE, Case, main


class Wire(Case):
    def assert_pings(self, station, target):
        station.type(f"ping {target}\n")
        station.expect(r"rtt \d+")

    def test_two_stations_ping_each_other_also_through_the_tunnel(self):
        a, b = self.wired_stations("ifconfig encap ipaddress 192.0.2.1\nroute add 192.0.2.2 encap 198.51.100.2\n",
                                   "ifconfig encap ipaddress 192.0.2.2\nroute add 192.0.2.1 encap 198.51.100.1\n")
        self.assert_pings(a, "198.51.100.2")
        self.assert_pings(b, "198.51.100.1 20000")  # more fragments than the host queues
        self.assert_pings(a, "192.0.2.2")
        self.assertRegex(b.command("ifconfig encap"), "sent: ip 1 ")

    def test_a_station_that_was_killed_can_start_again(self):
        a, b = self.wired_stations()
        self.assert_pings(a, "198.51.100.2")
        b.process.kill()
        b.wait()
        self.assert_pings(self.station(root=b.root), "198.51.100.1")

    def test_bad_lines_end_start_up(self):
        running = self.station(machine="packet 60 1 wire a b\n")
        for line, reason in [
            ("packet 0x100 1 wire a b", "interrupt"),
            ("packet 0x60 0 wire a b", "class"),
            ("packet 0x60 1 string a b", "unknown back end"),
            ("packet 0x60 6 tap zav0", "needs class 1"),
            ("packet 0x60 1 tun zav0", "needs class 6 or 15"),
            ("packet 0x60 1 tap " + "z" * 16, "too long"),
            ("packet 0x60 1 wire a", "peer's socket"),
            ("packet 0x60 1 wire a " + "b" * 108, "too long"),
            ("packet 0x60 1 wire a b 02:00:00", "bad Ethernet address"),
            ("packet 0x60 15 wire a b 192.0.2", "bad IP address"),
            ("packet 0x6f 1 wire a b", "has this interrupt"),
            ("packet 0x60 1 wire autoexec.zav b", "in use"),
            (f"packet 0x60 1 wire {running.root}/a b", "in use"),
        ]:
            with self.subTest(line):
                root = self.root(machine=f"packet 0x6f 9 wire c d\n{line}\n")
                done = subprocess.run([BUILD / "zav", "-d", root], input="exit\n", capture_output=True, text=True,
                                      timeout=PATIENCE)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, rf"\A[^\n]*machine.cfg\D+2\b[^\n]*{reason}[^\n]*\n\Z")
                self.assertTrue((root / "autoexec.zav").is_file())


main()
