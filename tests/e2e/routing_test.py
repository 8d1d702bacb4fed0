"""IP, ICMP, ARP and the hop check against the Linux kernel, and between two stations."""
import os
import re
import socket
import struct
import subprocess

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run, wait_for

FAR_STATION_IP, FAR_IP = "198.51.100.1", "198.51.100.2"
FAR_NET = "198.51.100.0/24"


def ping(address, *options, on=run):
    """Pings until one reply has come."""
    return on("ping", "-n", "-c", 1, "-i", 0.2, "-w", PATIENCE - 1, *options, address)


def hops(text):
    return re.findall(r"^ *\d+:? +([\d.]+) ", text, re.MULTILINE)


def checksum(data):
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    return struct.pack("!H", 0xFFFF - total % 0xFFFF)


class Routing(Case):
    def far_host(self, device):
        """Moves the device to a second Linux host, FAR_IP, and gives a function that runs a command there."""
        holder = self.enterContext(subprocess.Popen(["unshare", "-n", "cat"], stdin=subprocess.PIPE))
        wait_for(lambda: os.readlink(f"/proc/{holder.pid}/ns/net") != os.readlink("/proc/self/ns/net"))

        def there(*argv):
            return run("nsenter", "-t", holder.pid, "-n", *argv)

        run("ip", "link", "set", device, "netns", holder.pid)
        there("ip", "address", "add", FAR_IP + "/24", "dev", device)
        there("ip", "link", "set", device, "up")
        there("ip", "route", "add", "default", "via", FAR_STATION_IP)
        return there

    def router(self, mtu=1500):
        """A station between this host and a far one. Every neighbour has been resolved."""
        station = self.lan_station(f"attach packet 0x61 eth1 5 {mtu} {FAR_STATION_IP}\nifconfig eth1 netmask 0xffffff00\n",
                                   "packet 0x61 1 tap zav1\n")
        there = self.far_host("zav1")
        run("ip", "route", "add", FAR_NET, "via", STATION_IP)
        ping(HOST_IP, on=there)
        return station, there

    def hop_check(self, station, host):
        station.type(f"hop check -n {host}\n")
        return hops(station.expect(r"hopcheck to .*hopcheck done: normal \(Unreachable Port\)\n")[0])

    def test_ping_both_ways(self):
        station = self.lan_station()
        self.assertIn("8008 bytes from", ping(STATION_IP, "-s", 8000))
        self.assertIn("65515 bytes from", ping(STATION_IP, "-s", 65507))
        ping(STATION_IP, "-R")
        for length in (0, 8000):
            station.type(f"ping {HOST_IP} {length}\n")
            station.expect(HOST_IP + r": rtt \d+\n")
        station.type(f"ping {HOST_IP} 56 100\n")
        station.expect(r"\n +\d+ +3 +\d+ +\d+ +\d+ +\d+\n")

    def test_forwards_onto_a_smaller_mtu(self):
        station, _ = self.router(mtu=576)
        self.assertEqual(hops(run("traceroute", "-n", "-q", 1, "-N", 1, "-w", 10, FAR_IP)), [STATION_IP, FAR_IP])
        self.assertRegex(ping(FAR_IP, "-R"), rf"RR:\s+{HOST_IP}\s+{FAR_STATION_IP}\s+{FAR_IP}\s+{FAR_IP}\s+{STATION_IP}\s")
        self.assertIn("8008 bytes from", ping(FAR_IP, "-M", "dont", "-s", 8000))
        self.assertRegex(run("traceroute", "-n", "-q", 1, "-w", 10, "--mtu", FAR_IP), rf"F=576(.|\n)*{FAR_IP}|{FAR_IP}.*F=576")
        self.assertRegex(station.command("ip status"), r"ipFragOKs +[1-9]")

    def test_routes_a_datagram_that_waited_for_arp_once(self):
        station, _ = self.router()
        station.command("arp flush")
        run("ping", "-n", "-c", 1, "-W", 5, "-t", 2, FAR_IP)
        station.command("arp flush")
        rr = run("ping", "-n", "-c", 1, "-W", 5, "-R", FAR_IP)
        self.assertRegex(rr, rf"RR:\s+{HOST_IP}\s+{FAR_STATION_IP}\s+{FAR_IP}\s+{FAR_IP}\s+{STATION_IP}\s")

    def test_forwards_no_directed_broadcast(self):
        station, there = self.router()
        there("sysctl", "-qw", "net.ipv4.icmp_echo_ignore_broadcasts=0")
        ping(FAR_IP)
        before = station.command("ip status")
        asked = subprocess.run(["ping", "-n", "-b", "-c", "2", "-i", "0.2", "-W", "2", "198.51.100.255"],
                               capture_output=True, text=True, timeout=PATIENCE)
        self.assertIn(" 0 received", asked.stdout)
        forwarded = [re.search(r"ipForwDatagrams +(\d+)", status)[1] for status in (before, station.command("ip status"))]
        self.assertEqual(forwarded[0], forwarded[1])

    def test_answers_a_probe_for_its_address(self):
        self.lan_station()
        probe = subprocess.run(["arping", "-D", "-I", "zav0", "-c", "2", "-w", "5", STATION_IP],
                               capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(probe.returncode, 1, probe.stdout)
        self.assertIn("Received 1 response", probe.stdout)

    def test_access_control(self):
        station, _ = self.router(mtu=576)
        station.command(f"ip access permit {HOST_IP} eth1 7 9")
        with self.assertRaisesRegex(OSError, "No route to host"):
            socket.create_connection((FAR_IP, 23), PATIENCE)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((FAR_IP, 7), PATIENCE)
        # The far host can only refuse the port if every fragment has reached it.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp, self.assertRaises(ConnectionRefusedError):
            udp.settimeout(PATIENCE)
            udp.connect((FAR_IP, 9))
            udp.send(b"\xff" * 4000)
            udp.recv(1)

    def test_tunnel_between_two_stations(self):
        a, b = self.wired_stations("ifconfig encap ipaddress 192.0.2.11\nroute add 192.0.2.12 encap 198.51.100.2\n",
                                   "ifconfig encap ipaddress 192.0.2.12\nroute add 192.0.2.11 encap 198.51.100.1\n")
        a.type("ping 198.51.100.2\n")
        a.expect(r"198.51.100.2: rtt")
        b.type("ping 192.0.2.11 3000\n")
        b.expect(r"192.0.2.11: rtt")
        self.assertRegex(a.command("ifconfig encap"), r"sent: ip 1 .*\n.*recv: ip 1 ")

    def test_hop_check_through_linux(self):
        # The far host is as many routers away as the most that the check may try.
        station = self.lan_station(f"route add default eth0 {HOST_IP}\nhop maxttl 2\n")
        run("ip", "link", "add", "near", "type", "veth", "peer", "name", "far")
        self.addCleanup(subprocess.run, ["ip", "link", "delete", "near"], capture_output=True)
        run("ip", "address", "add", FAR_STATION_IP + "/24", "dev", "near")
        run("ip", "link", "set", "near", "up")
        with open("/proc/sys/net/ipv4/ip_forward", "w") as setting:
            setting.write("1")
        ping(HOST_IP, on=self.far_host("far"))
        self.assertEqual(self.hop_check(station, FAR_IP), [HOST_IP, FAR_IP])

    def test_hop_check_through_another_station(self):
        wire = self.directory()
        self.lan_station(f"attach packet 0x61 sl0 5 1500 {FAR_STATION_IP}\nifconfig sl0 netmask 0xffffff00\n",
                         f"packet 0x61 6 wire {wire}/a {wire}/b\n")
        run("ip", "route", "add", FAR_NET, "via", STATION_IP)
        station = self.station(f"attach packet 0x60 sl0 5 1500 {FAR_IP}\nroute add default sl0\n",
                               f"packet 0x60 6 wire {wire}/b {wire}/a\n")
        self.assertEqual(self.hop_check(station, HOST_IP), [FAR_STATION_IP, HOST_IP])

    def test_answers_again_after_floods_in_little_memory(self):
        station = self.lan_station("route add default eth0\n", "memory 640\n")
        ours, theirs = socket.inet_aton(HOST_IP), socket.inet_aton(STATION_IP)
        station_mac = bytes.fromhex(re.search(r"Link addr (\S+)", station.command("ifconfig eth0"))[1].replace(":", ""))
        mac = bytes.fromhex("020000000099")

        def datagram(n, fragment, dest, data, source=ours):
            head = struct.pack("!BBHHHBB", 0x45, 0, 20 + len(data), n, fragment, 64, 1)
            return b"\x08\x00" + head + checksum(head + source + dest) + source + dest + data

        def stranger(n):
            return struct.pack("!BBH", 10, 0, n)

        def echo(kind):
            return bytes([kind, 0]) + checksum(bytes([kind, 0, 255, 255])) + b"\xff\xff" + bytes(1002)

        floods = [lambda n: datagram(n, 0x2000, theirs, bytes(1400)),
                  lambda n: datagram(1, 0x2000 | n * 2, theirs, bytes(8)),
                  lambda n: datagram(n, 0, stranger(n), echo(8)),
                  lambda n: datagram(n, 0, theirs, echo(8), source=stranger(n)),
                  lambda n: datagram(n, 0, theirs, echo(0)),
                  lambda n: bytes.fromhex("0806 0001 0800 0604 0001") + mac + stranger(n) + bytes(6) + theirs]
        with socket.socket(socket.AF_PACKET, socket.SOCK_RAW) as link:
            link.bind(("zav0", 0))
            for flood in floods:
                for n in range(1, 2001):
                    link.send(station_mac + mac + flood(n))
                    if n % 500 == 0:  # more would overflow the device's queue, and never reach the station
                        ping(STATION_IP)
        ping(STATION_IP, "-s", 8000)
        self.assertRegex(station.command("ip status"), r"ipReasmReqds +4\d\d\d")


if __name__ == "__main__":
    main(network=True)
