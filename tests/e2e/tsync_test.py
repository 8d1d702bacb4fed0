"""Two stations joined by synchronous cards, and the tsync lines of machine.cfg."""
import subprocess

from harness import BUILD, PATIENCE, Case, main, wait_for

# Of channel 0 and channel 1.
MODES = [("hdx ints 0", "fdx dma 1"), ("hdx dma 3", "fdx ints 0"), ("hdx dma 1", "hdx dma 3")]


class SynchronousCard(Case):
    def stations(self, *modes):
        """N0AAA is host 1 and N0BBB host 2 on each channel's network."""
        wires = self.directory()
        stations = []
        for host, call in ((1, "N0AAA"), (2, "N0BBB")):
            startup = f"ax25 mycall {call}\nip address 192.0.2.{host}\nstart echo\nstart ax25\n"
            machine = ""
            for channel, (mode, network) in enumerate(zip(modes, ("192.0.2", "198.51.100"))):
                name = f"sy{channel}"
                machine += f"tsync 230 5 {channel} wire {wires}/{channel}-{host} {wires}/{channel}-{3 - host}\n"
                startup += (f"attach tsync {channel} 5 230 {mode} {name} 400 400 38400 int ext nrz {network}.{host}\n"
                            f"param {name} txdelay 5\nparam {name} txtail 2\nroute add {network}.0/24 {name}\n")
            stations.append(self.station(startup, machine))
        return stations

    def visit_mailbox(self, station, port):
        station.type(f"connect {port} n0bbb\n")
        station.expect("connected to")
        station.type("\n")
        station.expect(r"\[ZAV-H\$\].*\n>")
        station.type("bye\n")
        station.expect("Thank you n0aaa.*closed: Normal.*Hit enter")
        station.type("\n")
        station.expect("net> ")

    def test_ping_tcp_and_the_mailbox_on_both_channels(self):
        for modes in MODES:
            with self.subTest(modes):
                a, b = self.stations(*modes)
                self.visit_mailbox(a, "sy0")
                wait_for(lambda: "N0AAA" not in b.command("ax25 status"), "the first link to end")
                self.visit_mailbox(a, "sy1")
                self.converse(a, "192.0.2.2")
                self.converse(a, "198.51.100.2")
                for station in (a, b):  # traffic both ways on each channel, with no errors and no underruns
                    self.assertRegex(station.command("tsync_stat"),
                                     r"( +[01] +\d{3,} +\d+ +0 +\d +\d{3,} +\d+ +0 +\d+\n){2}")

    def test_without_a_card_the_station_goes_on(self):
        station = self.station("ip address 192.0.2.1\n")
        attach = "attach tsync 0 5 230 fdx dma 1 sy0 400 400 1200 int int"
        self.assertEqual(station.command(attach), "tsync_attach error: mycall not set\n")
        station.command("ax25 mycall n0aaa")
        self.assertEqual(station.command(attach), "SEMBROTIX hardware unavailable or malfunctioning...\n")
        self.assertNotIn("sy0", station.command("ifconfig") + station.command("ps"))

    def test_bad_lines_end_start_up(self):
        for line, reason in [
            ("tsync 230 5 2 wire a b", "channel"),
            ("tsync 230 5 0 wire a b", "a wire already"),
            ("tsync 230 7 1 wire a b", "different IRQ"),
            ("tsync 238 5 1 wire a b", "these ports"),
            ("tsync 230 5 1 pty a", "must be wire"),
        ]:
            with self.subTest(line):
                root = self.root(machine=f"tsync 230 5 0 wire c d\n{line}\n")
                done = subprocess.run([BUILD / "zav", "-d", root], input="exit\n", capture_output=True, text=True,
                                      timeout=PATIENCE)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, rf"machine.cfg:2: .*{reason}")


main()
