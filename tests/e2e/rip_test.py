"""RIP among three stations in a line, and as tcpdump reads it."""
import subprocess

from harness import HOST_IP, PATIENCE, Case, main

LEFT, RIGHT = "192.0.2", "198.51.100"


def rip_interface(unit, network, host):
    return (f"attach packet 0x6{unit} eth{unit} 5 1500 {network}.{host}\n"
            f"ifconfig eth{unit} netmask 0xffffff00 broadcast {network}.255\nrip add {network}.255 1 1\n")


class Rip(Case):
    def line(self, startup_c=""):
        """Stations a and b share LEFT, b and c share RIGHT. Two made-up networks lie behind a."""
        wire = self.directory()
        return [self.station("start rip\nrip trace 1\n" + startup, machine) for startup, machine in (
            (rip_interface(0, LEFT, 1) + "route add 10.0.0.0/8 loopback\nroute add 10.1.0.0/16 loopback\n",
             f"packet 0x60 1 wire {wire}/ab {wire}/ba\n"),
            (rip_interface(0, LEFT, 2) + rip_interface(1, RIGHT, 2),
             f"packet 0x60 1 wire {wire}/ba {wire}/ab\npacket 0x61 1 wire {wire}/bc {wire}/cb\n"),
            (startup_c + rip_interface(0, RIGHT, 3), f"packet 0x60 1 wire {wire}/cb {wire}/bc\n"))]

    def test_converges_and_withdraws(self):
        a, b, c = self.line()
        c.await_report("route", rf"10.0.0.0 +8 +eth0 +{RIGHT}.2 +3 ")
        a.await_report("route", rf"{RIGHT}.0 +24 +eth0 +{LEFT}.2 +2 ")
        a.type(f"ping {RIGHT}.3 0 200\n")
        a.expect(r"\n +\d+ +1 ")

        b.command("detach eth0")
        c.await_report("route", rf"10.0.0.0 +8 +eth0 +{RIGHT}.2 +16 ")
        c.await_report("route", r"(?s)^(?!.*10\.0\.0\.0 )")
        # Split horizon: c never offered the route back.
        self.assertNotIn("route add [10.0.0.0]/8 eth1", b.output)

    def test_refuses_and_merges(self):
        _, b, c = self.line(f"rip refuse {RIGHT}.2\nrip merge on\n")
        b.await_report("route", r"10.1.0.0 +16 ")
        c.await_report("rip status", r"refused [1-9]")
        self.assertNotIn("10.0.0.0", c.command("route"))
        c.command(f"rip accept {RIGHT}.2")
        c.await_report("route", r"(?s)^(?!.*10\.1\.0\.0 +16).*10\.0\.0\.0 +8 ")
        self.assertIn("route add [10.1.0.0]/16", c.output)

    def test_tcpdump_reads_an_announcement(self):
        self.lan_station(f"route add 10.0.0.0/8 loopback direct\nroute add default loopback\nrip add {HOST_IP} 1\n")
        dump = subprocess.run(["tcpdump", "-i", "zav0", "-Z", "root", "-nvv", "-c", "1", "udp port 520"],
                              capture_output=True, text=True, timeout=PATIENCE).stdout
        # The network of the interface itself is one hop away, as the wire must say.
        self.assertRegex(dump, r"udp sum ok\] \s+RIPv1, Response, length: 64, routes: 3\s+0.0.0.0, metric: 1\s+"
                               r"10.0.0.0, metric: 9\s+192.0.2.0, metric: 1\s")


if __name__ == "__main__":
    main(network=True)
