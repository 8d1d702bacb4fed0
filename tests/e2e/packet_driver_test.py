"""Packet drivers on TAP and TUN devices, against the host's own network stack."""
import os
import re
import signal
import socket
import struct
import time
from pathlib import Path

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run

SO_RCVBUFFORCE = 33
ECHO_REQUEST, ECHO_REPLY = 0x0800, 0x0000  # type and code
BURST_ID = 0x5A56


def ping(address, *options):
    return run("ping", "-c", 1, "-i", 0.1, "-w", PATIENCE - 1, *options, address)


def cpu_ticks(station):
    fields = Path(f"/proc/{station.process.pid}/stat").read_text().rpartition(")")[2].split()
    return int(fields[11]) + int(fields[12])


class PacketDriver(Case):
    def assert_idle(self, station):
        before = cpu_ticks(station)
        time.sleep(1)
        self.assertLess(cpu_ticks(station) - before, os.sysconf("SC_CLK_TCK") / 10)

    def send_burst(self, count):
        """Sends echo requests without waiting, and gives the socket on which the replies arrive."""
        icmp = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
        self.addCleanup(icmp.close)
        icmp.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 8 << 20)
        icmp.settimeout(PATIENCE)
        for sequence in range(count):
            total = ECHO_REQUEST + BURST_ID + sequence  # the rest of the message is zeros
            check = ~((total & 0xFFFF) + (total >> 16)) & 0xFFFF
            icmp.sendto(struct.pack("!HHHH", ECHO_REQUEST, check, BURST_ID, sequence) + bytes(1000), (STATION_IP, 0))
        return icmp

    def assert_answered(self, icmp, count):
        """The raw socket sees every echo reply, late ones to the pings before the burst among them."""
        sequences = []
        while len(sequences) < count:
            kind, identifier, sequence = struct.unpack_from("!H2xHH", icmp.recv(2048), 20)
            if kind == ECHO_REPLY and identifier == BURST_ID:
                sequences.append(sequence)
        self.assertEqual(sequences, list(range(count)))

    def test_ping_both_ways_as_the_trace_shows(self):
        station = self.lan_station("trace eth0 11 eth0.trace\n")
        ping(STATION_IP, "-s", 8000)
        station.type(f"ping {HOST_IP}\n")
        station.expect(r"rtt \d+")
        trace = (station.root / "eth0.trace").read_text()
        self.assertIn(f"op REQUEST\nsender IPaddr {HOST_IP} ", trace)
        self.assertRegex(trace, rf"eth0 recv:\nEther: len 98 \S+ type IP\nIP: len 84 {HOST_IP}->{STATION_IP} "
                                r"ihl 20 ttl 64 DF prot ICMP\nICMP: type Echo Request id \d+ seq \d+\n")
        self.assertNotIn("CHECKSUM", trace)

    def test_a_burst_waits_in_the_hosts_queue(self):
        station = self.lan_station()
        station.process.send_signal(signal.SIGSTOP)
        try:
            icmp = self.send_burst(500)
        finally:
            station.process.send_signal(signal.SIGCONT)
        self.assert_answered(icmp, 500)
        self.assertIn("Ibuffail 0\n", station.command("memory status"))

    def test_an_empty_pool_neither_spins_nor_loses_frames(self):
        station = self.lan_station()
        station.command("memory nibufs 0")
        station.await_report("memory status", "Intqlen 0")
        icmp = self.send_burst(20)
        self.assert_idle(station)
        station.command("memory nibufs 5")
        self.assert_answered(icmp, 20)

    def test_a_tun_device_is_created_and_may_vanish(self):
        self.tap("zav0", "198.51.100.1")
        station = self.station(f"attach packet 61 sl0 5 1500 {STATION_IP}\nroute add default sl0\n"
                               "attach packet 60 eth0 5 1500 198.51.100.2\nifconfig eth0 netmask ffffff00\n",
                               "packet 0x60 1 tap zav0\npacket 0x61 6 tun zav1\n")
        run("ip", "address", "add", HOST_IP + "/24", "dev", "zav1")
        run("ip", "link", "set", "zav1", "up")
        ping(STATION_IP)
        run("ip", "link", "delete", "zav1")
        self.assert_idle(station)
        ping("198.51.100.2")

    def test_detach_and_attach_again_under_traffic(self):
        station = self.lan_station()
        address = re.search(r"Link addr 02:\S+", station.command("ifconfig eth0"))[0]
        for _ in range(5):
            self.send_burst(200)
            station.command("detach eth0")
            self.assertNotIn("eth0", station.command("route") + station.command("ifconfig"))
            station.command("attach packet 60 eth0 5 1500")
            station.command("ifconfig eth0 netmask ffffff00")
        ping(STATION_IP)

        station.type("exit\n")
        self.assertEqual(station.wait(), 0)
        self.assertIn(address, self.station(root=station.root).command("ifconfig eth0"))


main(network=True)
