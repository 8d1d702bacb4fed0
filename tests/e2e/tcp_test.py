"""The echo and discard servers against Linux's TCP."""
import fcntl
import os
import random
import re
import select
import socket
import struct
import threading
from concurrent.futures import ThreadPoolExecutor

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, wait_for

ECHO, DISCARD, POP3 = 7, 9, 110
FAST = "tcp mss 1460\ntcp window 65535\n"
SERVERS = "start echo\nstart discard\n"


def connect(port=ECHO, timeout=PATIENCE):
    return socket.create_connection((STATION_IP, port), timeout)


def exchange(client, data):
    """Sends the data and closes that side, and gives all that comes back."""
    def send():
        client.sendall(data)
        client.shutdown(socket.SHUT_WR)

    with client, ThreadPoolExecutor() as pool:
        sending = pool.submit(send)
        received = b"".join(iter(lambda: client.recv(1 << 16), b""))
        sending.result()
    return received


def resources(station):
    """The number of blocks taken from the heap, the sockets, and the connections."""
    return (re.search(r"\(diff (\d+)\)", station.command("memory status"))[1], station.command("socket"),
            station.command("tcp view"))


class BadWire(threading.Thread):
    """Joins a TAP device to a station's wire. Of the frames, 5% each are lost, repeated and overtaken."""

    TUNSETIFF, TAP_WITHOUT_HEADER = 0x400454CA, 0x1002

    def __init__(self, device, own, station):
        super().__init__()
        self.tap = os.open("/dev/net/tun", os.O_RDWR)
        fcntl.ioctl(self.tap, self.TUNSETIFF, struct.pack("16sH", device.encode(), self.TAP_WITHOUT_HEADER))
        self.wire = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.wire.bind(own)
        self.station = station
        self.running = True
        self.start()

    def run(self):
        dice = random.Random(1)
        ends = [self.tap, self.wire.fileno()]
        held = {end: [] for end in ends}
        while self.running:
            for end in select.select(ends, [], [], 0.1)[0]:
                frame, fate = os.read(end, 2048), dice.randrange(20)
                if fate == 0:
                    held[end].append(frame)
                elif fate != 1:
                    for copy in [frame] * (2 if fate == 2 else 1) + held[end]:
                        self.wire.sendto(copy, self.station) if end == self.tap else os.write(self.tap, copy)
                    held[end].clear()

    def stop(self):
        self.running = False
        self.join()
        os.close(self.tap)
        self.wire.close()


def syn_ports(frame):
    """The ports of a SYN without ACK in an Ethernet frame, or None."""
    if frame[12:14] != b"\x08\x00" or frame[23] != socket.IPPROTO_TCP:
        return None
    segment = frame[14 + (frame[14] & 15) * 4:]
    return struct.unpack("!HH", segment[:4]) if segment[13] & 0x12 == 0x02 else None


class CrossingWire(BadWire):
    """Loses nothing, but holds the station's first SYN until the host has sent one the other way."""

    def __init__(self, *args):
        self.held = threading.Event()
        self.ports = None
        super().__init__(*args)

    def run(self):
        wire, held = self.wire.fileno(), None
        while self.running:
            for end in select.select([self.tap, wire], [], [], 0.1)[0]:
                frame = os.read(end, 2048)
                ports = syn_ports(frame)
                if end == wire and ports and not self.held.is_set():
                    held, self.ports = frame, ports
                    self.held.set()
                elif end == wire:
                    os.write(self.tap, frame)
                else:
                    self.wire.sendto(frame, self.station)
                    if ports and held:
                        os.write(self.tap, held)
                        held = None


class AckLosingWire(BadWire):
    """Loses nothing but the bare acknowledgements that the host sends from the ports in `losses`, so many of each."""

    def __init__(self, losses, *args):
        self.losses = losses
        super().__init__(*args)

    def lost(self, frame):
        if frame[12:14] != b"\x08\x00" or frame[23] != socket.IPPROTO_TCP:
            return False
        length = struct.unpack("!H", frame[16:18])[0]
        segment = frame[14 + (frame[14] & 15) * 4:14 + length]
        source_port = struct.unpack("!H", segment[:2])[0]
        if segment[13] != 0x10 or len(segment) != (segment[12] >> 4) * 4 or not self.losses.get(source_port):
            return False
        self.losses[source_port] -= 1
        return True

    def run(self):
        wire = self.wire.fileno()
        while self.running:
            for end in select.select([self.tap, wire], [], [], 0.1)[0]:
                frame = os.read(end, 2048)
                if end == wire:
                    os.write(self.tap, frame)
                elif not self.lost(frame):
                    self.wire.sendto(frame, self.station)



class Tcp(Case):
    def assert_echoes(self, client, size):
        data = os.urandom(size)
        echoed = exchange(client, data)
        self.assertTrue(echoed == data, f"{len(echoed)} bytes came back for {size}, or not the same ones")

    def bulk(self, settings):
        station = self.lan_station(settings + SERVERS)
        before = resources(station)
        self.assert_echoes(connect(), 20_000_000)
        self.assertEqual(exchange(connect(DISCARD), bytes(1_000_000)), b"")
        wait_for(lambda: resources(station) == before, lambda: f"{before}, not {resources(station)}")

    def test_default_settings(self):
        self.bulk("")

    def test_large_segments_and_window(self):
        self.bulk(FAST)

    def test_thirty_clients_at_once(self):
        station = self.lan_station(SERVERS)
        before = resources(station)
        with ThreadPoolExecutor(30) as pool:
            clients = list(pool.map(lambda _: connect(), range(30)))
            list(pool.map(lambda client: self.assert_echoes(client, 100_000), clients))
        wait_for(lambda: resources(station) == before, lambda: f"{before}, not {resources(station)}")

    def test_frames_lost_repeated_and_reordered(self):
        self.tap()
        sockets = self.directory()
        self.station(f"ip address {STATION_IP}\nattach packet 0x60 eth0 5 1500\nifconfig eth0 netmask 0xffffff00\n"
                     f"tcp irtt 100\ntcp timertype linear\n{FAST}{SERVERS}",
                     f"packet 0x60 1 wire {sockets}/station {sockets}/host\n")
        self.addCleanup(BadWire("zav0", f"{sockets}/host", f"{sockets}/station").stop)
        self.assert_echoes(connect(), 150_000)

    def test_answers_after_a_syn_flood(self):
        station = self.lan_station(SERVERS, "memory 640\n")
        with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW) as raw:
            for count in range(900):
                ends = socket.inet_aton(f"192.0.2.{10 + count % 200}") + socket.inet_aton(STATION_IP)
                syn = struct.pack("!HHIIHH", 1024 + count, ECHO, count, 0, 0x5002, 8192)
                total = sum(struct.unpack("!14H", ends + struct.pack("!HH", 6, 20) + syn))
                header = struct.pack("!BBHIBBH", 0x45, 0, 40, 0, 64, 6, 0) + ends
                raw.sendto(header + syn + struct.pack("!HH", -total % 0xFFFF, 0), (STATION_IP, 0))
        self.assert_echoes(connect(), 100_000)
        self.assertRegex(station.command("tcp status"), r"tcpPassiveOpens +\d\d\d")
        wait_for(lambda: station.command("socket").count("Echo server") <= 4, "the forged callers to be forgotten")

    def test_both_ends_call_at_once(self):
        self.tap()
        sockets = self.directory()
        station = self.station(f"ip address {STATION_IP}\nattach packet 0x60 eth0 5 1500\n"
                               "ifconfig eth0 netmask 0xffffff00\n",
                               f"packet 0x60 1 wire {sockets}/station {sockets}/host\n")
        wire = CrossingWire("zav0", f"{sockets}/host", f"{sockets}/station")
        self.addCleanup(wire.stop)
        station.type(f"telnet {HOST_IP} 5000\n")
        self.assertTrue(wire.held.wait(PATIENCE))
        with socket.socket() as host:
            host.bind((HOST_IP, 5000))
            host.setblocking(False)
            host.connect_ex((STATION_IP, wire.ports[0]))
            # Left to its retransmission timer, the station would take five seconds.
            station.expect(r"Telnet session \d+ connected", timeout=2)
            select.select([], [host], [], PATIENCE)
            self.assertEqual(host.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0)

    def test_sizes_that_would_stop_connections_are_refused(self):
        station = self.lan_station(SERVERS)
        for setting in ("window 0", "window abc", "window 70000", "window -1", "mss 0", "mss 65536"):
            self.assertRegex(station.command("tcp " + setting), r"^TCP (window|MSS) must be from 1 to 65535\n$")
        self.assertEqual(station.command("tcp window"), "TCP window: 2048\n")
        self.assertEqual(station.command("tcp mss"), "TCP MSS: 512\n")
        station.command("stop echo")
        station.command("start echo")
        self.assert_echoes(connect(), 100_000)

    def ack_losing_station(self, losses, options=()):
        """A POP3 server that never hears the handshake's acknowledgements from the host ports in `losses`."""
        self.tap()
        sockets = self.directory()
        station = self.station(f"ip address {STATION_IP}\nattach packet 0x60 eth0 5 1500\n"
                               f"ifconfig eth0 netmask 0xffffff00\ntcp irtt 500\nstart pop3\n",
                               f"packet 0x60 1 wire {sockets}/station {sockets}/host\n", options=options)
        self.addCleanup(AckLosingWire(losses, "zav0", f"{sockets}/host", f"{sockets}/station").stop)
        return station

    def caller(self, port):
        client = socket.socket()
        self.addCleanup(client.close)
        client.settimeout(PATIENCE)
        client.bind((HOST_IP, port))
        client.connect((STATION_IP, POP3))
        return client

    def greeting(self, client, timeout=PATIENCE):
        client.settimeout(timeout)
        try:
            return client.recv(100)[:3].decode()
        except ConnectionResetError:
            return "reset"

    def test_half_open_callers_beyond_four_are_reset(self):
        ports = range(21_000, 21_006)
        self.ack_losing_station({port: 1 for port in ports})
        clients = [self.caller(port) for port in ports]
        # The others are sent the SYN ACK again, and their acknowledgements of that come through.
        self.assertEqual(sorted(self.greeting(client) for client in clients), ["+OK"] * 4 + ["reset"] * 2)

    def test_half_open_caller_that_gives_up_its_socket_is_reset(self):
        self.ack_losing_station({22_000: 1000}, options=["-s", "12"])
        waiting = self.caller(22_000)
        greetings = []
        for port in range(22_001, 22_020):
            try:
                greetings.append(self.greeting(self.caller(port)))
            except ConnectionRefusedError:  # every socket is taken by a caller who is connected
                break
        self.assertEqual(set(greetings), {"+OK"})
        self.assertLess(len(greetings), 12)
        self.assertEqual(self.greeting(waiting, 2), "reset")

    def test_exit_resets_connections(self):
        station = self.lan_station(SERVERS)
        with connect() as client:
            client.sendall(b"x")
            client.recv(1)
            station.type("exit\n")
            self.assertRaises(ConnectionResetError, client.recv, 1)


main(network=True)
