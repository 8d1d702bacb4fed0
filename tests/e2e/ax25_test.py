"""Stations on the air together: over a serial line, on a shared channel, across ports and through AX.25-over-IP."""
import select
import shutil
import socket
import struct
import threading

from harness import Case, main, run, wait_for

CALLS = ["N0AAA", "N0BBB", "N0CCC"]
LINKTYPE_AX25 = 3


def setup(n):
    return f"ax25 mycall {CALLS[n]}\nip address 192.0.2.{n + 1}\nax25 maxframe 4\ntcp mss 512\nstart echo\n"


def radio_port(vector="0x60", name="ax0"):
    return f"attach packet {vector} {name} 10 576\n"


ROUTE = "route add 192.0.2.0/24 ax0\n"


class Channel:
    """A radio channel along a valley: each station hears only the one before it and the one after it."""

    def __init__(self, folder, count):
        self.folder = folder
        self.frames = []
        self._antennas = [socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) for _ in range(count)]
        for n, antenna in enumerate(self._antennas):
            antenna.bind(f"{folder}/air{n}")
        self._running = True
        self._thread = threading.Thread(target=self._relay, daemon=True)
        self._thread.start()

    def machine(self, n, vector="0x60"):
        return f"packet {vector} 9 wire {self.folder}/radio{n} {self.folder}/air{n}\n"

    def _relay(self):
        while self._running:
            for antenna in select.select(self._antennas, [], [], 0.05)[0]:
                self.frames.append(frame := antenna.recv(65536))
                n = self._antennas.index(antenna)
                for neighbour in (n - 1, n + 1):
                    try:
                        antenna.sendto(frame, f"{self.folder}/radio{neighbour}")
                    except OSError:
                        pass  # nobody lives there

    def capture(self):
        path = self.folder / "air.pcap"
        path.write_bytes(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_AX25) + b"".join(
            struct.pack("<IIII", n, 0, len(frame), len(frame)) + frame for n, frame in enumerate(self.frames)))
        return path

    def close(self):
        self._running = False
        self._thread.join()
        for antenna in self._antennas:
            antenna.close()


class OnTheAir(Case):
    def channel(self, count):
        channel = Channel(self.directory(), count)
        self.addCleanup(channel.close)
        return channel

    def converse_in_every_mode(self, near, far, address):
        self.converse(near, address)
        self.assertNotIn("Connected", near.command("ax25 status"))
        for paclen in (576, 50):
            for station in (near, far):
                for link in station.command("ax25 status").splitlines()[1:]:
                    station.command(f"ax25 reset {link.split()[0]}")
                station.command(f"ax25 paclen {paclen}")
                station.command("mode ax0 vc")
            self.converse(near, address)
            self.assertIn("Connected", far.command("ax25 status"))

    def test_over_a_serial_line(self):
        line = "attach asy 3f8 4 ax25 ax0 1024 576 57600\n" + ROUTE
        a = self.station(setup(0) + line, "uart 3f8 4 pty com1\n")
        b = self.station(setup(1) + line, f"uart 3f8 4 device {a.root}/com1\n")
        self.converse_in_every_mode(a, b, "192.0.2.2")

    def test_through_a_digipeater(self):
        channel = self.channel(3)
        a, _, c = (self.station(setup(n) + radio_port() + ROUTE, channel.machine(n)) for n in range(3))
        a.command("ax25 route add qst n0bbb")
        self.converse_in_every_mode(a, c, "192.0.2.3")
        self.assertRegex(c.command("ax25 route"), "N0AAA +Auto +IF +N0BBB\n")
        self.assertIn("N0BBB", c.command("ax25 heard"))
        self.assertNotIn("N0AAA", c.command("ax25 heard"))

    def test_across_ports_and_through_a_tunnel(self):
        channel, wire = self.channel(2), self.directory()
        internet = "attach packet 0x61 eth0 5 1500 198.51.100.{}\nroute add 198.51.100.0/24 eth0\n"
        a = self.station(setup(0) + radio_port() + ROUTE + "ax25 route add qst n0bbb-1\n", channel.machine(0))
        self.station(setup(1) + radio_port() + internet.format(2) + "attach axip far 576 198.51.100.3 n0bbb-1\n",
                     channel.machine(1) + f"packet 0x61 1 wire {wire}/b {wire}/c\n")
        c = self.station(setup(2) + internet.format(3) + "attach axip ax0 576 198.51.100.2\n" + ROUTE,
                         f"packet 0x61 1 wire {wire}/c {wire}/b\n")
        self.converse_in_every_mode(a, c, "192.0.2.3")
        self.assertRegex(c.command("ax25 route"), "N0AAA +Auto +IF +N0BBB\n")

    def test_beacons_autoroute_and_an_independent_decoder(self):
        channel = self.channel(2)
        a = self.station(setup(0) + radio_port() + ROUTE, channel.machine(0))
        b = self.station(setup(1) + radio_port() + "autoroute on\n", channel.machine(1))
        for line in ('ax25 bctext "on the air"', "ax25 bc ax0 on", "ax25 bcinterval 1"):
            a.command(line)
        b.await_report("ax25 dest", "\nID ")
        self.converse(a, "192.0.2.2")
        self.assertRegex(b.command("route"), r"192\.0\.2\.1 +32 +ax0 +15 ")
        a.command("mode ax0 vc")
        a.command("ax25 t4 1")
        self.converse(a, "192.0.2.2")
        wait_for(lambda: "N0AAA" not in b.command("ax25 status"), "the idle link to close")

        if not shutil.which("tshark"):
            self.skipTest("tshark is not installed")
        decoded = run("tshark", "-r", channel.capture(), "-V")
        for expected in ("Source: N0AAA", "Destination: ID", "func=SABM", "func=UA", "func=RR", "func=DISC",
                         "Address Resolution Protocol (reply)", "Echo (ping) reply", "Destination Port: 7"):
            self.assertIn(expected, decoded)
        self.assertNotRegex(decoded, "(?i)malformed|invalid|illegal")


main()
